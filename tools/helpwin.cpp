// The help window with its six pages and the HELP command group.
//
// Above the window's list stands an element band: the page tabs, the items
// of the current page (fields, buttons, choices and check boxes) and the
// filter controls; the visibility mask of the page chooses which items are
// shown.  The body begins with the column headers; the list rows of the page
// follow.  A click on a row selects it, a click on a tree row's mark opens
// or closes it, a double click opens the row's document.
#include "tools/helpwin.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "tools/help.h"
#include "tools/helpdb.h"
#include "tools/helpsearch.h"
#include "tools/store.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"
#include "window/scrproto.h"

namespace {

// Tags the window in HLP_SelectPage, and HLP_Window finds the window again by the same value, so
// the two uses must stay equal.
constexpr std::uint32_t kHelpWindowId = 0x48454C50;  // "HELP"
constexpr int kEvPress = 2;
constexpr int kEvDouble = 4;
// Used for content rows whose filterMatch is false: they stay in the list and are only drawn
// differently.
constexpr std::uint32_t kAttrDimmed = 0x7800;

// State that outlives the window: closing the window clears only the selection, so the page and
// the typed texts are there again when it is reopened.
struct HelpWindowState {
  int page = -1;
  // An index into the page's data, not a list line; -1 means none. The same number means another
  // row on another page or after a reload, so both must clear it.
  int selected = -1;        // the selected row of the page
  std::string findText;     // "Find Index:"
  std::string commandText;  // "Find Command:"
  std::string storeFile = "*";
};
HelpWindowState g_helpWindow;

void HelpWindowReset() { g_helpWindow = HelpWindowState{}; }
KvnResetRegistration g_helpWindowReset(HelpWindowReset);

// Gives output only while diagnostics are on, which HELP.DIAG switches.
void Trace(const std::string& text) {
  if (HLP_Diagnostics()) WIN_Message(text);
}

// A text cut to its column keeps a blank before the next column.
std::string Pad(std::string text, std::size_t width) {
  // With width 39 a text of 39 or more characters is cut to 38, and the append below then adds one
  // blank. The width must be at least 1 for a text that isn't empty.
  if (text.size() >= width && width > 0) text.resize(width - 1);
  text.append(width - text.size(), ' ');
  return text;
}

// Each of the three marks is two characters wide, so the names of one level line up whether or not
// they have children.
std::string TreeMark(bool hasChildren, bool open) {
  if (!hasChildren) return "  ";
  return open ? "- " : "+ ";
}

// The visible rows of a page in order (indexes into the page's data).
std::vector<int> VisibleRows(int page) {
  // Everything that turns a list line into a row goes through this list. It is built anew on each
  // call, so it follows nodes that were opened or closed in the meantime.
  std::vector<int> rows;
  switch (page) {
    case kHelpPageContent: {
      const auto& nodes = HLP_ContentNodes();
      for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].shown) rows.push_back(static_cast<int>(i));
      break;
    }
    case kHelpPageIndex:
      for (std::size_t i = 0; i < HLP_IndexRows().size(); ++i) rows.push_back(static_cast<int>(i));
      break;
    case kHelpPageFind: {
      const auto& hits = HLP_SearchHits();
      for (std::size_t i = 0; i < hits.size(); ++i) {
        // A hit names a row of the container directory, not a document; the document number has to
        // be looked up there.
        const int document = HLP_Directory()[static_cast<std::size_t>(hits[i].entry)].document;
        const HelpFileEntry* f = HLP_FileEntry(document);
        // With the filter on, a hit is left out only when its document has a file entry that is
        // marked not visible. A document without an entry keeps its hits.
        if (!HLP_Settings().useFilter || !f || f->visible) rows.push_back(static_cast<int>(i));
      }
      break;
    }
    case kHelpPageTree: {
      const auto& tree = HLP_TreeRows();
      for (std::size_t i = 0; i < tree.size(); ++i)
        if (tree[i].shown) rows.push_back(static_cast<int>(i));
      break;
    }
    case kHelpPageBookmarks:
      for (std::size_t i = 0; i < HLP_Bookmarks().size(); ++i) rows.push_back(static_cast<int>(i));
      break;
    case kHelpPagePrint:
      for (std::size_t i = 0; i < HLP_PrintRows().size(); ++i) rows.push_back(static_cast<int>(i));
      break;
    // Page -1, the state before a page was first selected, ends here and gives an empty list.
    default:
      break;
  }
  return rows;
}

void Redraw();

// Gives an empty title when the document has no file entry, so rows can be drawn without checking
// first.
std::string DocumentTitle(int document) {
  const HelpFileEntry* f = HLP_FileEntry(document);
  return f ? f->title : std::string();
}

std::string DocumentName(int document) {
  const HelpFileEntry* f = HLP_FileEntry(document);
  return f ? f->file : std::string();
}

// One character in both cases. It fills column 0 of a row, and the click test in HelpWindowEvent
// counts on that width.
std::string BookmarkMark(const std::string& key) { return HLP_FindBookmark(key) ? "*" : " "; }

// Relies on the rows standing in tree order, each parent directly before its children. With levels
// 1, 2, 1 the first row has a child; the second and third have none.
bool HasChildren(const std::vector<HelpTreeRow>& rows, std::size_t i) {
  return i + 1 < rows.size() && rows[i + 1].level > rows[i].level;
}


// Takes an index into the page's data, which must be valid for that page; the list line has to be
// translated through VisibleRows first. The attribute is the body's unless a content node fails
// the filter.
std::string RowText(int page, int i, std::uint32_t* attribute) {
  *attribute = kAttrBody;
  const std::size_t at = static_cast<std::size_t>(i);
  switch (page) {
    case kHelpPageContent: {
      const auto& nodes = HLP_ContentNodes();
      const HelpContentNode& n = nodes[at];
      // No open flag is stored: a node counts as open when the node right after it is deeper and
      // shown.
      const bool open = at + 1 < nodes.size() && nodes[at + 1].level > n.level && nodes[at + 1].shown;
      if (!n.filterMatch) *attribute = kAttrDimmed;
      // The tree mark lands in column 1 + 2 * level, column 5 for level 2. HelpWindowEvent
      // computes the same column for clicks, so both must change together.
      return BookmarkMark(n.bookmarkKey) + std::string(static_cast<std::size_t>(n.level) * 2, ' ') +
             TreeMark(n.children > 0, open) + n.title;
    }
    case kHelpPageIndex: {
      const HelpIndexRow& r = HLP_IndexRows()[at];
      std::string first = r.word;
      if (!r.second.empty()) first += " " + r.second;
      // The mark takes 1 column, the word 39 and the title 30, so the kind starts in column 70.
      // ColumnLine repeats these widths for the headers.
      return BookmarkMark(r.bookmarkKey) + Pad(first, 39) + Pad(DocumentTitle(r.document), 30) + r.kind;
    }
    case kHelpPageFind: {
      const HelpSearchHit& h = HLP_SearchHits()[at];
      const HelpHitText shown = HLP_DrawSearchHit(h);
      const int document = HLP_Directory()[static_cast<std::size_t>(h.entry)].document;
      return BookmarkMark(h.bookmarkKey) + Pad(shown.text, 69) + DocumentTitle(document);
    }
    case kHelpPageTree: {
      const auto& rows = HLP_TreeRows();
      const HelpTreeRow& r = rows[at];
      const bool children = HasChildren(rows, at);
      // Looking at rows[at + 1] is within bounds here because HasChildren has already found that a
      // next row exists.
      const bool open = children && rows[at + 1].shown;
      return BookmarkMark(r.bookmarkKey) +
             Pad(std::string(static_cast<std::size_t>(r.level) * 2, ' ') + TreeMark(children, open) + r.name, 39) +
             r.description;
    }
    case kHelpPageBookmarks: {
      const HelpBookmark& b = HLP_Bookmarks()[at];
      // The mark column stays blank, since each row of this page is a bookmark anyway.
      return " " + Pad(b.description, 39) + Pad(b.title, 30) + b.file;
    }
    case kHelpPagePrint: {
      const HelpPrintRow& r = HLP_PrintRows()[at];
      const HelpFileEntry* f = HLP_FileEntry(r.document);
      return BookmarkMark(r.bookmarkKey) + Pad(DocumentTitle(r.document), 39) + Pad(DocumentName(r.document), 30) +
             Pad(std::to_string(f ? f->pages : 0), 15) + (r.selected ? "x" : " ");
    }
    default:
      return {};
  }
}

// The widths must match those in RowText; the leading blank stands above the bookmark mark. The
// content page has no headers and gives an empty line, which still takes up the header line.
std::string ColumnLine(int page) {
  switch (page) {
    case kHelpPageIndex:
      return " " + Pad("file", 39) + Pad("title", 30) + "type";
    case kHelpPageFind:
      return " " + Pad("file", 69) + "title";
    case kHelpPageTree:
      return " " + Pad("command", 39) + "description";
    case kHelpPageBookmarks:
      return " " + Pad("description", 39) + Pad("title", 30) + "filename";
    case kHelpPagePrint:
      return " " + Pad("title", 39) + Pad("filename", 30) + Pad("num pages", 15) + "print";
    default:
      return {};
  }
}

void PutLine(const std::string& text, std::uint32_t attribute) {
  WIN_SetAttribute(attribute);
  WIN_PutTextView(text);
  // The rest of the line is cleared in the body attribute, so the highlight of a selected row ends
  // with its text.
  WIN_ClearToEol(kAttrBody | ' ');
}

// ---- The element band ---------------------------------------------------------------------------

// Visibility bits: the tabs, the filter controls and one bit for each page.
constexpr std::uint16_t kBitTabs = 0x3;
// Entries 0, 1, 2 and 5 of kPageMasks contain this bit; entries 3 and 4 do not, and those pages
// show no filter controls.
constexpr std::uint16_t kBitFilter = 0x4;
// Indexed by page number. Each mask is the tab bits plus the page's own bit, and the filter bit
// where wanted: 23 is 3 + 4 + 16, while 67 is 3 + 64.
constexpr std::array<std::uint32_t, 6> kPageMasks = {23, 15, 39, 67, 131, 263};
constexpr std::uint16_t PageBit(int page) {
  // Removing the low three bits leaves the page's own bit: 23 gives 16, 263 gives 256. The page
  // isn't checked here, unlike in HLP_PageMask, so only valid page numbers may be passed.
  return static_cast<std::uint16_t>(kPageMasks[static_cast<std::size_t>(page)] & ~0x7u);
}

// Element kinds of the band.
constexpr std::uint32_t kKindCheck = 1;
constexpr std::uint32_t kKindButton = 3;
constexpr std::uint32_t kKindChoice = 7;   // a radio button whose state the handler gives
constexpr std::uint32_t kKindLabel = 11;   // a text that changes
// A field with a choice list; it takes the keys typed in the window, which a
// plain field of a window's band does not on every display.  The fields
// without a history have an empty list.
constexpr std::uint32_t kKindHistory = 36;
constexpr std::uint32_t kKindEntry = kKindHistory;
constexpr std::uint32_t kKindText = 37;    // a fixed text
// HLP_DialogItemIndex skips this kind when it counts controls.
constexpr std::uint32_t kKindSpacer = 6;   // takes room, no control

// The element list of the band, built once; the search field's choice list
// is the search history, kept here while the window shows it.
struct HelpBand {
  std::vector<ElementEntry> items;
  // The search field's entry points into this string, so each change of it must be followed by
  // setting that pointer again, as TakeHistory does.
  std::string history;
};
// Declared ahead because TakeHistory and Band call each other.
HelpBand& Band();

// Copies at most capacity - 1 characters and always ends them with a zero: a text of 300
// characters in a buffer of 256 is cut to 255. Returns the number copied, 0 when there is no
// buffer.
int CopyOut(ElementValueArgs& args, std::string_view text) {
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::memcpy(args.buffer, text.data(), n);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

// The search history as the choice list of the search field (items
// separated by 0x01, newest first).
void TakeHistory() {
  // When this is the first use, the call builds the band, which itself calls TakeHistory. That
  // inner call finds the items already there and returns at once, so the two don't recurse
  // further.
  HelpBand& band = Band();
  band.history.clear();
  for (const std::string& h : HLP_SearchHistory()) {
    if (!band.history.empty()) band.history += '\x01';
    band.history += h;
  }
  // The string may have moved while it grew, so the pointer is taken only after the last append.
  for (ElementEntry& e : band.items)
    if (e.number == kHelpSearchField) e.text = band.history.c_str();
}

// The state is worked out from the settings at each query and not kept in the controls. The four
// index choices compare the same setting, so at most one of them is on.
int ItemState(int item) {
  const HelpSettings& s = HLP_Settings();
  switch (item) {
    case kHelpUseFilter: return s.useFilter ? 1 : 0;
    case kHelpIndexAllChoice: return s.indexKind == kHelpIndexAll ? 1 : 0;
    case kHelpIndexBasicChoice: return s.indexKind == kHelpIndexBasic ? 1 : 0;
    case kHelpIndexCommandsChoice: return s.indexKind == kHelpIndexCommands ? 1 : 0;
    case kHelpIndexFunctionsChoice: return s.indexKind == kHelpIndexFunctions ? 1 : 0;
    case kHelpIndexShort: return s.shortIndex ? 1 : 0;
    case kHelpCaseSensitive: return s.caseSensitive ? 1 : 0;
    case kHelpNoPrintDialog: return s.printDialog == 0 ? 1 : 0;
    case kHelpShowPrintDialog: return s.printDialog == 1 ? 1 : 0;
    default: return 0;
  }
}

std::string ItemText(const ElementEntry& e) {
  switch (e.number) {
    case kHelpFilterText: return HLP_FilterText();
    case kHelpIndexField: return g_helpWindow.findText;
    // Must be handled before the default: the text in this field's entry is its choice list, not
    // what the field contains.
    case kHelpSearchField: return HLP_SearchText();
    case kHelpSearchState: return HLP_SearchStatus();
    case kHelpTreeField: return g_helpWindow.commandText;
    case kHelpStoreField: return g_helpWindow.storeFile;
    case kHelpBookmarkLabel: {
      const int row = g_helpWindow.selected;
      const auto& marks = HLP_Bookmarks();
      std::string text = "Selected bookmark: ";
      // The selection may belong to another page or be -1; the label then ends after the colon.
      if (g_helpWindow.page == kHelpPageBookmarks && row >= 0 && row < static_cast<int>(marks.size()))
        text += marks[static_cast<std::size_t>(row)].description;
      return text;
    }
    default: return e.text ? e.text : "";
  }
}

// The list line of a page row (-1 when the page does not show it).
int LineOfRow(int page, int row) {
  int line = 0;
  for (int r : VisibleRows(page)) {
    if (r == row) return line;
    ++line;
  }
  return -1;
}

// Selects a row and scrolls it into view when it is outside.
void SelectAndShow(int row) {
  g_helpWindow.selected = row;
  WindowRecord* w = HLP_Window();
  const int line = LineOfRow(g_helpWindow.page, row);
  // The selection is already set at this point, so a hidden row or a closed window skips just the
  // scrolling.
  if (!w || line < 0) return;
  // At least one line, so that the range test below also works in a window too small for any row.
  const int visible = std::max(w->geometry.height - w->geometry.shownTop - kHelpHeaderLines, 1);
  const int first = w->geometry.scrollLine - kHelpHeaderLines;
  // A row's content line is its list line plus kHelpHeaderLines, so scrolling to the bare list
  // line puts the row that many lines below the top.
  if (line < first || line >= first + visible) w->geometry.scrollLine = line;
}

// The old rows are dropped before loading, and the selection goes with them because its number
// refers to the old list.
void ReloadIndex() {
  HLP_DropIndex();
  HLP_LoadIndex();
  g_helpWindow.selected = -1;
}

void SetSearchText(std::string_view text) {
  // The text is set before the history is read, so that the choice list is built from the history
  // as it stands after this search text.
  HLP_SetSearchText(text);
  TakeHistory();
  // The choice list has a new length: the band is described again.
  if (WindowRecord* w = HLP_Window()) w->redraw |= kRedrawElements;
}

// A used item; returns non-zero with the command to run in *command.
int ItemCommand(int item, const std::string& text, std::string* command) {
  // Cases that break reach the redraw at the end; those that return skip it. The result is
  // non-zero only for the store field, the one item that hands a command back.
  HelpSettings& s = HLP_Settings();
  switch (item) {
    case kHelpTabContent: case kHelpTabIndex: case kHelpTabFind: case kHelpTabTree: case kHelpTabBookmarks:
    case kHelpTabPrint: {
      // A copy, because HLP_SelectPage writes findText while its argument is still being read.
      // Handing the text back keeps what the user typed when the index tab is clicked.
      const std::string kept = g_helpWindow.findText;
      // The tab numbers must run in the same order as the page numbers, since the difference is
      // used as the page.
      HLP_SelectPage(item - kHelpTabContent, kept.c_str());
      return 0;
    }
    case kHelpUseFilter:
      s.useFilter = !s.useFilter;
      // The filter decides which rows the lists hold, so they are reloaded after the switch and
      // the selected row number no longer applies.
      HLP_ApplyFilters();
      g_helpWindow.selected = -1;
      break;
    case kHelpContentClose: HLP_SetContentLevel(0); break;
    // Levels 0 and 10 are the same values that the CLOSE and OPEN options of HELP.TOPICS and
    // HELP.TREE pass.
    case kHelpContentOpen: HLP_SetContentLevel(10); break;
    case kHelpTreeClose: HLP_SetTreeLevel(0); break;
    case kHelpTreeOpen: HLP_SetTreeLevel(10); break;
    case kHelpIndexField: {
      g_helpWindow.findText = text;
      if (text.empty()) break;
      const WindowRecord* w = HLP_Window();
      // The row at the top of the window is where the search begins. The scroll line can serve as
      // a row number because the index page shows its rows without gaps.
      const int top = w ? std::max(w->geometry.scrollLine - kHelpHeaderLines, 0) : 0;
      const int row = HLP_FindIndexRow(text, top);
      if (row >= 0) SelectAndShow(row);
      break;
    }
    case kHelpIndexAllChoice: s.indexKind = kHelpIndexAll; ReloadIndex(); break;
    case kHelpIndexBasicChoice: s.indexKind = kHelpIndexBasic; ReloadIndex(); break;
    case kHelpIndexCommandsChoice: s.indexKind = kHelpIndexCommands; ReloadIndex(); break;
    case kHelpIndexFunctionsChoice: s.indexKind = kHelpIndexFunctions; ReloadIndex(); break;
    case kHelpIndexShort:
      s.shortIndex = !s.shortIndex;
      // Switching the short index on also resets the kind to all; switching it off leaves the kind
      // as it is. CmdIndex follows the same rule for its SHORT option.
      if (s.shortIndex) s.indexKind = kHelpIndexAll;
      ReloadIndex();
      break;
    case kHelpSearchField:
      // An empty entry keeps the previous search and its hits. The Find button runs that search
      // text again.
      if (text.empty()) break;
      SetSearchText(text);
      HLP_Search();
      g_helpWindow.selected = -1;
      break;
    case kHelpFindButton:
      HLP_Search();
      g_helpWindow.selected = -1;
      break;
    case kHelpCaseSensitive:
      s.caseSensitive = !s.caseSensitive;
      if (!HLP_SearchText().empty()) HLP_Search();
      break;
    case kHelpTreeField: {
      // Stored before the test for an empty text, so that clearing the field really empties it.
      g_helpWindow.commandText = text;
      if (text.empty()) break;
      const int row = HLP_FindTreeCommand(text);
      if (row >= 0) SelectAndShow(row);
      break;
    }
    case kHelpBookmarkShow:
    case kHelpBookmarkDelete: {
      const int row = g_helpWindow.selected;
      // The selection is used as an index just below, so it must belong to this page and lie
      // within the list.
      if (g_helpWindow.page != kHelpPageBookmarks || row < 0 || row >= static_cast<int>(HLP_Bookmarks().size()))
        break;
      if (item == kHelpBookmarkShow) {
        HLP_ShowRow(row);
      } else {
        const HelpBookmark& b = HLP_Bookmarks()[static_cast<std::size_t>(row)];
        // The key is a string of its own, built before the deletion, so it doesn't matter that b
        // refers to the entry being removed.
        HLP_DeleteBookmarkKey(HLP_BookmarkKey(b.file, b.index, b.find));
        g_helpWindow.selected = -1;
      }
      break;
    }
    case kHelpStoreField:
      if (text.empty()) break;
      g_helpWindow.storeFile = text;
      Redraw();
      // A caller that takes no command only has the file name remembered. Otherwise the text
      // "marks" yields the command "store marks help", and the result 1 tells the caller to run
      // it.
      if (!command) return 0;
      *command = "store " + text + " help";
      return 1;
    case kHelpPrintSelected: HLP_PrintSelected(); break;
    case kHelpNoPrintDialog: s.printDialog = 0; break;
    case kHelpShowPrintDialog: s.printDialog = 1; break;
    case kHelpSelectAll: HLP_SelectPrintRow(-1, true); break;
    case kHelpUnselectAll: HLP_SelectPrintRow(-1, false); break;
    default: return 0;
  }
  Redraw();
  return 0;
}

// The one handler behind the band's items: the display asks it for state and text and reports use
// through it. Nothing is cached, so a changed setting shows at the next query.
int ItemValue(const ElementEntry& e, ElementValueArgs& args) {
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State: return ItemState(e.number);
    case ElementCall::Text: return CopyOut(args, ItemText(e));
    case ElementCall::Command: {
      // The texts of the fields keep at most 255 characters.
      std::string text = args.text ? args.text : "";
      // Cut before it is handed on, so the limit holds for the fields of all pages.
      if (text.size() > kHelpSearchTextMax) text.resize(kHelpSearchTextMax);
      return ItemCommand(e.number, text, args.command);
    }
    default: return 0;
  }
}

// One item at its row, from column to the (exclusive) end column.
ElementEntry Item(std::uint16_t bits, int number, std::uint32_t kind, const char* text, int row, int column, int end,
                  const char* help = nullptr) {
  // Every item gets ItemValue as its handler and is told apart there by its number. The end column
  // is exclusive: 0 to 12 covers columns 0 to 11.
  ElementEntry e;
  e.enable = bits;
  e.kind = kind;
  e.number = number;
  e.text = text;
  e.row = static_cast<std::int16_t>(row);
  e.endRow = static_cast<std::int16_t>(row);  // one line
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(end);
  e.value = &ItemValue;
  e.help = help;
  if (kind == kKindLabel) e.valueWord = kHelpSearchTextMax;
  return e;
}

HelpBand& Band() {
  static HelpBand band;
  // A filled list means the band is built. The test also ends the mutual call with TakeHistory,
  // which runs at the end of the build.
  if (!band.items.empty()) return band;
  std::vector<ElementEntry>& l = band.items;
  // The page bits decide what is shown: the items of all pages share row 1 and overlapping
  // columns, and only the window's mask keeps them apart.
  const std::uint16_t content = PageBit(kHelpPageContent), index = PageBit(kHelpPageIndex),
                      find = PageBit(kHelpPageFind), tree = PageBit(kHelpPageTree),
                      marks = PageBit(kHelpPageBookmarks), print = PageBit(kHelpPagePrint);
  // The page tabs.
  l.push_back(Item(kBitTabs, kHelpTabContent, kKindButton, "[:help]Content", 0, 0, 12, ".help.t"));
  // Each tab starts in the column where the one before it ends, so a wider text means moving all
  // tabs to its right.
  l.push_back(Item(kBitTabs, kHelpTabIndex, kKindButton, "[:index]Index", 0, 12, 22, ".help.i"));
  l.push_back(Item(kBitTabs, kHelpTabFind, kKindButton, "[:find]Find", 0, 22, 31, ".help.f"));
  l.push_back(Item(kBitTabs, kHelpTabTree, kKindButton, "[:tree]Command Tree", 0, 31, 47, ".help.tree"));
  l.push_back(Item(kBitTabs, kHelpTabBookmarks, kKindButton, "[:bookmark]Bookmarks", 0, 47, 60, ".help.b"));
  l.push_back(Item(kBitTabs, kHelpTabPrint, kKindButton, "[:printer]Print", 0, 60, 69, ".help.prt"));
  // The page's own items.
  l.push_back(Item(content, kHelpContentCaption, kKindText, " Content", 1, 0, 10));
  l.push_back(Item(content, kHelpContentClose, kKindButton, "close all", 1, 10, 21));
  l.push_back(Item(content, kHelpContentOpen, kKindButton, "open all", 1, 22, 32));

  l.push_back(Item(index, kHelpIndexCaption, kKindText, " Index", 1, 0, 10));
  l.push_back(Item(index, kHelpIndexLabel, kKindText, "Find Index: ", 1, 10, 22));
  l.push_back(Item(index, kHelpIndexField, kKindEntry, "", 1, 22, 38));
  l.push_back(Item(index, kHelpIndexAllChoice, kKindChoice, "all", 1, 39, 45));
  l.push_back(Item(index, kHelpIndexBasicChoice, kKindChoice, "basic commands", 1, 45, 61));
  l.push_back(Item(index, kHelpIndexCommandsChoice, kKindChoice, "all commands", 1, 61, 75));
  l.push_back(Item(index, kHelpIndexFunctionsChoice, kKindChoice, "functions only", 1, 75, 91));
  l.push_back(Item(index, kHelpIndexShort, kKindCheck, "short index file", 1, 91, 110));

  l.push_back(Item(find, kHelpFindCaption, kKindText, " Find", 1, 0, 10));
  l.push_back(Item(find, kHelpFindButton, kKindButton, "Find", 1, 10, 18));
  l.push_back(Item(find, kHelpSearchField, kKindHistory, "", 1, 19, 59));
  l.push_back(Item(find, kHelpCaseSensitive, kKindCheck, "case sensitive", 1, 60, 78));
  l.push_back(Item(find, kHelpSearchState, kKindLabel, nullptr, 1, 79, 109));

  l.push_back(Item(tree, kHelpTreeCaption, kKindText, " CommandTree", 1, 0, 12));
  l.push_back(Item(tree, kHelpTreeLabel, kKindText, "Find Command:", 1, 12, 26));
  l.push_back(Item(tree, kHelpTreeField, kKindEntry, "", 1, 26, 44));
  l.push_back(Item(tree, kHelpTreeClose, kKindButton, "close all", 1, 45, 56));
  l.push_back(Item(tree, kHelpTreeOpen, kKindButton, "open all", 1, 57, 67));
  l.push_back(Item(tree, kHelpTreeText, kKindText, "Shows a list of all available commands (softkey line)", 1, 68,
                   123));

  l.push_back(Item(marks, kHelpBookmarksCaption, kKindText, " Bookmarks", 1, 0, 10));
  l.push_back(Item(marks, kHelpBookmarkLabel, kKindLabel, nullptr, 1, 10, 37));
  l.push_back(Item(marks, kHelpBookmarkShow, kKindButton, "show", 1, 38, 46));
  l.push_back(Item(marks, kHelpBookmarkDelete, kKindButton, "delete", 1, 47, 55));
  l.push_back(Item(marks, kHelpStoreLabel, kKindText, "Store bookmarks to file: ", 1, 56, 81));
  l.push_back(Item(marks, kHelpStoreField, kKindEntry, "", 1, 81, 111));

  l.push_back(Item(print, kHelpPrintCaption, kKindText, " Print", 1, 0, 10));
  l.push_back(Item(print, kHelpPrintSelected, kKindButton, "Print Selected", 1, 10, 26));
  l.push_back(Item(print, kHelpNoPrintDialog, kKindChoice, "no print dialog", 1, 27, 46));
  l.push_back(Item(print, kHelpShowPrintDialog, kKindChoice, "show print-dialog", 1, 46, 67));
  l.push_back(Item(print, kHelpSelectAll, kKindButton, "select all", 1, 68, 81));
  l.push_back(Item(print, kHelpUnselectAll, kKindButton, "unselect all", 1, 82, 96));
  // The filter controls.
  l.push_back(Item(kBitFilter, kHelpUseFilter, kKindCheck, "use filter:", 2, 0, 15, ".help.filter"));
  l.push_back(Item(kBitFilter, kHelpFilterText, kKindLabel, nullptr, 2, 15, 90, ".help.filter"));
  // The pages without filter controls keep the band's three lines.
  ElementEntry spacer = Item(kBitTabs, 0, kKindSpacer, nullptr, 2, 0, 1);
  // The spacer has no handler. It carries the tab bits, which each page mask contains, so the
  // third line exists on the pages without filter controls too.
  spacer.value = nullptr;
  l.push_back(spacer);
  // The end entry: walks over the list, such as the one in HLP_DialogItemIndex, stop at an entry
  // whose enable bits are 0.
  l.push_back(ElementEntry{});
  // Last, because the search field must already be in the list to receive its choice list.
  TakeHistory();
  return band;
}

// Shows the items of the page: the new mask, described again to the display.
void ShowPageItems(WindowRecord& w, int page) {
  const std::uint32_t mask = HLP_PageMask(page);
  // Selecting the same page again changes nothing in the band, so the work of describing the
  // controls is saved. Both masks have to agree for that.
  if (w.geometry.elementMask == mask && w.openElementMask == mask) return;
  w.geometry.elementMask = mask;
  w.openElementMask = mask;
  w.redraw |= kRedrawElements | kRedrawFull;
}

// ---- Drawing and events -------------------------------------------------------------------------

int DrawHelpWindow(WindowRecord& w) {
  // The band's controls (displays with native controls only).
  if (w.openElements && SCR_OpAllowed(kScrOpElements)) WIN_RefreshContent(w);
  const int page = g_helpWindow.page;
  const std::vector<int> rows = VisibleRows(page);
  // Set at each drawing, as opening a node or running a search changes the number of rows.
  w.contentHeight = kHelpHeaderLines + static_cast<int>(rows.size());
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  for (int y = c.firstLine; y <= c.lastLine; ++y) {
    const int line = y - c.firstLine + w.geometry.scrollLine;
    WIN_GoTo(0, y);
    if (line == 0) {
      PutLine(ColumnLine(page), kAttrHeader);
    } else if (line - kHelpHeaderLines < static_cast<int>(rows.size())) {
      const int row = rows[static_cast<std::size_t>(line - kHelpHeaderLines)];
      std::uint32_t attribute = kAttrBody;
      // Compared by data index, so the highlight stays on its row when nodes above it are opened
      // or closed.
      const bool selected = row == g_helpWindow.selected;
      if (page == kHelpPageFind) {
        // The search words are marked in the excerpt.
        const HelpSearchHit& h = HLP_SearchHits()[static_cast<std::size_t>(row)];
        // This page is drawn apart from RowText because its attributes change within the line.
        // RowText still builds the same layout for HLP_PageRowText, so the widths must agree.
        const HelpHitText shown = HLP_DrawSearchHit(h);
        WIN_SetAttribute(selected ? kAttrHeader : kAttrBody);
        WIN_PutTextView(BookmarkMark(h.bookmarkKey));
        const std::string text = Pad(shown.text, 69);
        for (std::size_t k = 0; k < text.size(); ++k) {
          // Pad may have added blanks beyond the marks, hence the length check.
          const bool marked = k < shown.marked.size() && shown.marked[k];
          // A marked character keeps its mark attribute even in the selected row.
          WIN_SetAttribute(marked ? kAttrBodyMarked : selected ? kAttrHeader : kAttrBody);
          WIN_PutTextView(std::string_view(&text[k], 1));
        }
        const int document = HLP_Directory()[static_cast<std::size_t>(h.entry)].document;
        PutLine(DocumentTitle(document), selected ? kAttrHeader : kAttrBody);
      } else {
        const std::string text = RowText(page, row, &attribute);
        PutLine(text, selected ? kAttrHeader : attribute);
      }
    } else {
      // Lines below the last row are cleared, or rows of a longer list would remain on the screen.
      WIN_ClearToEol(kAttrBody | ' ');
    }
  }
  return 1;
}

// The content tree and the index are dropped and read again when LoadPage next needs them. The
// search hits and the current page stay.
void CloseHelpWindow(WindowRecord&) {
  HLP_DropContentTree();
  HLP_DropIndex();
  g_helpWindow.selected = -1;
}

// The data a page shows, loaded when needed.
void LoadPage(int page) {
  // The content tree and the index are read only when they aren't loaded; the command tree and the
  // print list are built again at each selection. The find and bookmark pages need no loading.
  switch (page) {
    case kHelpPageContent:
      if (!HLP_ContentLoaded()) HLP_LoadContentTree();
      break;
    case kHelpPageIndex:
      if (!HLP_IndexLoaded()) HLP_LoadIndex();
      break;
    case kHelpPageTree:
      HLP_BuildCommandTree();
      break;
    case kHelpPagePrint:
      HLP_BuildPrintList();
      break;
    default:
      break;
  }
}

// Does nothing while the window is closed, so commands can call it without a check.
void Redraw() {
  if (WindowRecord* w = HLP_Window()) w->redraw |= kRedrawFull;
}

// The row of the page under the pointer (-1 none).
int PointedRow() {
  // On the headers this is negative and the result is -1, as it is below the last row.
  const int line = WIN_Pointer().contentLine - kHelpHeaderLines;
  const std::vector<int> rows = VisibleRows(g_helpWindow.page);
  if (line < 0 || line >= static_cast<int>(rows.size())) return -1;
  return rows[static_cast<std::size_t>(line)];
}

int HelpWindowEvent(WindowRecord& w, int code) {
  // Handled before the pointer is looked at: a used control has nothing to do with a list row, and
  // the test for a row below would swallow the event.
  if (code == kElementUsed) {
    const int result = WIN_ElementCommand(w, code);
    w.redraw |= kRedrawFull;
    return result;
  }
  const WinPointer& p = WIN_Pointer();
  const int row = PointedRow();
  if (row < 0) return 1;
  if (code == kEvPress) {
    g_helpWindow.selected = row;
    // A click on the open/closed mark of a tree row.
    const int page = g_helpWindow.page;
    if (page == kHelpPageContent) {
      auto& nodes = HLP_ContentNodes();
      // The mark column as RowText lays it out: 1 for the bookmark mark plus 2 per level, so
      // column 7 at level 3. Only the "+" or "-" itself reacts, not the blank after it.
      const int mark = 1 + nodes[static_cast<std::size_t>(row)].level * 2;
      if (p.contentColumn == mark && nodes[static_cast<std::size_t>(row)].children > 0) {
        const std::size_t next = static_cast<std::size_t>(row) + 1;
        // A shown next node means open, the same test that chooses the mark in RowText.
        if (next < nodes.size() && nodes[next].shown) HLP_CloseContentNode(row);
        else HLP_OpenContentNode(row);
      }
    } else if (page == kHelpPageTree) {
      auto& rows = HLP_TreeRows();
      const int mark = 1 + rows[static_cast<std::size_t>(row)].level * 2;
      if (p.contentColumn == mark && HasChildren(rows, static_cast<std::size_t>(row))) {
        if (rows[static_cast<std::size_t>(row) + 1].shown) HLP_CloseTreeRow(row);
        else HLP_OpenTreeRow(row);
      }
    } else if (page == kHelpPagePrint) {
      auto& print = HLP_PrintRows();
      // A press anywhere in the row switches its print selection, not just one in the last column.
      print[static_cast<std::size_t>(row)].selected = !print[static_cast<std::size_t>(row)].selected;
    }
    w.redraw |= kRedrawFull;
    return 1;
  }
  if (code == kEvDouble) {
    HLP_ShowRow(row);
    w.redraw |= kRedrawFull;
  }
  return 1;
}
// True means the document can't be opened and the user has been told, so the caller just returns.
// A document without a file entry counts as missing and is reported with an empty name.
bool MissingDocument(int document) {
  const HelpFileEntry* f = HLP_FileEntry(document);
  if (f && f->present) return false;
  WIN_SetMessageArg(0, f ? f->file : std::string());
  WIN_SetMessageArg(1, HLP_HelpDirectory());
  WIN_Warning("#hlp_filenotfound");
  return true;
}

// The trace comes before the check, so diagnostics also show the attempts that fail.
void OpenAtTopic(int document, const std::string& topic) {
  Trace("Open helpfile " + DocumentName(document) + ", index " + topic);
  if (MissingDocument(document)) return;
  HLP_OpenDocument(HLP_DocumentPath(document), topic);
}

void OpenAndFind(int document, const std::string& text, int page) {
  Trace("Open helpfile " + DocumentName(document) + ", find " + text);
  if (MissingDocument(document)) return;
  HLP_OpenDocumentFind(HLP_DocumentPath(document), text, page);
}

// ---- Arguments ------------------------------------------------------------------------------

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// Null without a current device; WriteKeys accepts that and writes nothing.
const CommandEntry* CurrentRootTable() { return DEV_Current() ? DEV_Current()->rootTable : nullptr; }

// One option of the HELP commands: its short and long name and its value.
struct HelpOption {
  const char* shortName;
  const char* longName;
  // Handed back to the command when the option is found. A negative value marks an option that
  // takes the next word as its value, such as PAGE.
  int value;
};

// The rest of the line; options ("/NAME [value]") at its end are taken off
// and matched against the table.  An unknown option is a syntax error.
std::string TextAndOptions(std::initializer_list<HelpOption> table, std::vector<std::pair<int, std::string>>& taken) {
  CBF_SkipBlanks();
  std::string text = CBF_ParseText() + CBF_ParseCursor();
  const std::size_t nl = text.find('\n');
  if (nl != std::string::npos) text.resize(nl);
  // The cursor moves past everything taken but stays before the newline, so the next command line
  // is still read. This happens even when the commands are only being checked.
  CBF_SetParseCursor(CBF_ParseCursor() + text.size());
  // Options begin at a "/" after a blank (or at the start) outside quotes.
  std::size_t cut = std::string::npos;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      // The blank before the slash matters: in "docs/main" the slash belongs to the text, in "main
      // /open" it starts the options.
      quote = c;
    } else if (c == '/' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t')) {
      // The first option ends the text. Words after it that don't belong to an option are skipped
      // and never reach the command.
      cut = i;
      break;
    }
  }
  if (cut != std::string::npos) {
    std::string options = text.substr(cut);
    text.resize(cut);
    std::size_t i = 0;
    while (i < options.size()) {
      if (options[i] != '/') {
        ++i;
        continue;
      }
      std::size_t end = i + 1;
      while (end < options.size() && options[end] != ' ' && options[end] != '\t' && options[end] != '/') ++end;
      std::string word = options.substr(i + 1, end - i - 1);
      for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      const HelpOption* found = nullptr;
      for (const HelpOption& o : table) {
        const std::string longName = o.longName;
        // Accepts any shortening of the long name that is at least as long as the short name: for
        // NDLG and NODIALOG, "NODI" matches and "NOD" doesn't. When several entries match, the
        // last in the table wins.
        if (word.size() >= std::strlen(o.shortName) && longName.compare(0, word.size(), word) == 0) found = &o;
        if (word == o.shortName) found = &o;
      }
      // The lines below use found without another check, so they count on this call not returning.
      if (!found) CBF_ErrorAtArg("##cbf_serror");
      // The value of a valued option: the next word.
      std::size_t v = end;
      while (v < options.size() && (options[v] == ' ' || options[v] == '\t')) ++v;
      std::size_t vend = v;
      while (vend < options.size() && options[vend] != ' ' && options[vend] != '\t' && options[vend] != '/') ++vend;
      std::string value = options.substr(v, vend - v);
      // For "/PAGE 12" the value "12" is consumed here and reading goes on behind it. Options
      // without a value leave the next word in place, where the loop then skips it.
      if (!value.empty() && found->value < 0) end = vend;
      taken.emplace_back(found->value, found->value < 0 ? value : std::string());
      i = end;
    }
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  // Blanks between the text and its options are gone by now: "main  /open" returns "main".
  return text;
}

// Splits a text into words; double-quoted words keep their blanks.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    if (text[i] == '"') {
      // Without a closing quote the word runs to the end of the text. An empty pair of quotes
      // gives an empty word, which lets a user leave out a field in the middle.
      const std::size_t end = text.find('"', i + 1);
      out.push_back(text.substr(i + 1, (end == std::string::npos ? text.size() : end) - i - 1));
      i = end == std::string::npos ? text.size() : end + 1;
    } else {
      std::size_t end = i;
      while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
      out.push_back(text.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

// Takes plain digits only; a sign, a blank or an empty text fails. On failure out keeps its old
// value, so callers can set a default beforehand.
bool ParseInt(const std::string& s, int& out) {
  if (s.empty()) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > 0x7FFFFFFF) return false;
  }
  out = static_cast<int>(v);
  return true;
}

bool OnOff(const std::string& s, bool current) {
  std::string u = s;
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (u == "ON") return true;
  if (u == "OFF") return false;
  // No argument switches to the opposite of the current state.
  if (u.empty()) return !current;
  CBF_ErrorAtArg("##cbf_serror");
}

// The state check of every command: the file list, then a usable container.
bool NeedContainer() {
  // The file list is loaded first because the state read below depends on it. On false the user
  // has already been told.
  HLP_LoadFileList();
  if (HLP_State() == kHelpLoaded) return true;
  HLP_ReportNoHelp();
  return false;
}

// ---- Commands -------------------------------------------------------------------------------

int CmdHelp(std::uintptr_t) {
  std::vector<std::pair<int, std::string>> options;
  // With an empty option table any option is a syntax error.
  const std::string item = TextAndOptions({}, options);
  // The arguments are parsed before this test, so the cursor moves on and errors in the options
  // are found even when the command isn't carried out. The other commands keep this order too.
  if (!CBF_Executing()) return 1;
  Trace("HELP.command " + (item.empty() ? std::string(" ") : item));
  // Doesn't start with NeedContainer, because the old format has its own way to the manual and
  // must not be reported as missing help.
  HLP_LoadFileList();
  if (HLP_State() == kHelpOldFormat) {
    std::string key = item.empty() ? "_generic" : HLP_FindCommandHelpKey(CurrentRootTable(), item);
    // A text that is no known command is used as the key itself.
    if (key.empty()) key = item;
    HLP_SetHelpKey(key);
    HLP_JumpOldManual();
    return 1;
  }
  if (HLP_State() != kHelpLoaded) {
    HLP_ReportNoHelp();
    return 1;
  }
  if (item.empty()) {
    HLP_SelectPage(kHelpPageContent, nullptr);
    return 1;
  }
  std::string key = HLP_FindCommandHelpKey(CurrentRootTable(), item);
  if (key.empty()) key = item;
  HLP_SetHelpKey(key);
  HLP_ContextHelp(1, 0);
  return 1;
}

int CmdTopics(std::uintptr_t) {
  std::vector<std::pair<int, std::string>> options;
  TextAndOptions({{"O", "OPEN", 10}, {"C", "CLOSE", 0}}, options);
  if (!CBF_Executing()) return 1;
  Trace("HELP.TOPICS");
  HLP_LoadFileList();
  if (HLP_State() == kHelpOldFormat) {
    HLP_SetHelpKey("_generic");
    HLP_JumpOldManual();
    return 1;
  }
  if (!NeedContainer()) return 1;
  HLP_SelectPage(kHelpPageContent, nullptr);
  // Applied after the page is selected, since only that makes sure the content tree is loaded.
  // With both options given, the later one decides.
  for (const auto& o : options) HLP_SetContentLevel(o.first);
  Redraw();
  return 1;
}

int CmdIndex(std::uintptr_t) {
  std::vector<std::pair<int, std::string>> options;
  const std::string text = TextAndOptions(
      {{"A", "ALL", 100}, {"B", "BASIC", 103}, {"C", "COMMAND", 101}, {"F", "FUNCTION", 102}, {"S", "SHORT", 200}},
      options);
  if (!CBF_Executing()) return 1;
  Trace("HELP.Index " + (text.empty() ? std::string(" ") : text));
  HLP_LoadFileList();
  if (HLP_State() == kHelpOldFormat) {
    SCR_HelpOpenIndex(HLP_HypertextManual(), text.empty() ? " " : text, false);
    return 1;
  }
  if (!NeedContainer()) return 1;
  HelpSettings& s = HLP_Settings();
  bool reload = false;
  for (const auto& o : options) {
    // The option values 100 to 103 are an index kind plus 100, so BASIC, 103, gives kind 3. The
    // value 200 lies outside and switches the short index.
    if (o.first == 200) {
      s.shortIndex = !s.shortIndex;
      if (s.shortIndex) s.indexKind = kHelpIndexAll;
    } else {
      s.indexKind = o.first - 100;
    }
    reload = true;
  }
  // Dropped before the page is selected: LoadPage keeps an index that is already loaded and would
  // go on showing the old kind.
  if (reload) HLP_DropIndex();
  HLP_SelectPage(kHelpPageIndex, text.empty() ? nullptr : text.c_str());
  if (!text.empty()) HLP_FindIndexEntry(text);
  return 1;
}

int CmdFind(std::uintptr_t) {
  std::vector<std::pair<int, std::string>> options;
  const std::string text = TextAndOptions({{"CA", "CASE", 1}}, options);
  if (!CBF_Executing()) return 1;
  Trace("HELP.Find " + text);
  if (!NeedContainer()) return 1;
  // The option switches the setting rather than turning it on. It counts once, however often it is
  // given.
  if (!options.empty()) HLP_Settings().caseSensitive = !HLP_Settings().caseSensitive;
  HLP_SelectPage(kHelpPageFind, nullptr);
  if (!text.empty()) {
    HLP_SetSearchText(text);
    HLP_Search();
  }
  Redraw();
  return 1;
}

int CmdTree(std::uintptr_t) {
  std::vector<std::pair<int, std::string>> options;
  const std::string name = TextAndOptions({{"O", "OPEN", 10}, {"C", "CLOSE", 0}}, options);
  if (!CBF_Executing()) return 1;
  Trace(name.empty() ? std::string("HELP.TREE") : "HELP.TREE " + name);
  if (!NeedContainer()) return 1;
  HLP_SelectPage(kHelpPageTree, nullptr);
  for (const auto& o : options) HLP_SetTreeLevel(o.first);
  if (!name.empty()) {
    g_helpWindow.commandText = name;
    const int row = HLP_FindTreeCommand(name);
    WindowRecord* w = HLP_Window();
    if (row >= 0 && w) {
      // The path to the row was opened by the search, so the row is among the visible ones. Its
      // list line used as scroll line leaves it kHelpHeaderLines below the top.
      int line = 0;
      for (int r : VisibleRows(kHelpPageTree)) {
        if (r == row) break;
        ++line;
      }
      w->geometry.scrollLine = line;
    }
  }
  Redraw();
  return 1;
}

int CmdBookmarkShow(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  Trace("HELP.Bookmark");
  if (!NeedContainer()) return 1;
  HLP_SelectPage(kHelpPageBookmarks, nullptr);
  return 1;
}

// Kind 0 takes a file, 1 a file and an index topic, 2 a file and a find text; a description and a
// title may follow. For kind 1, the words main reset "After reset" fill file, index and
// description.
int AddBookmark(int kind) {
  std::vector<std::pair<int, std::string>> options;
  const std::string text = TextAndOptions({{"P", "PAGE", -1}}, options);
  if (!CBF_Executing()) return 1;
  const std::vector<std::string> w = Words(text);
  const std::size_t needed = kind == 0 ? 1 : 2;
  if (w.size() < needed) CBF_ErrorAtArg("##hlp_manparse");
  HelpBookmark b;
  b.file = w[0];
  std::size_t next = 1;
  if (kind == 1) b.index = w[next++];
  if (kind == 2) b.find = w[next++];
  // The optional words are taken in order, so a title needs a description before it, if only an
  // empty pair of quotes. Words beyond the title are ignored.
  if (next < w.size()) b.description = w[next++];
  if (next < w.size()) b.title = w[next++];
  for (const auto& o : options) {
    // PAGE without a number arrives as an empty value and fails here as well.
    if (!ParseInt(o.second, b.page)) CBF_ErrorAtArg("##hlp_manparse");
  }
  HLP_AddBookmark(b);
  Redraw();
  return 1;
}

int CmdAddFile(std::uintptr_t) { return AddBookmark(0); }
int CmdAddIndex(std::uintptr_t) { return AddBookmark(1); }
int CmdAddFind(std::uintptr_t) { return AddBookmark(2); }

int CmdBookmarkDelete(std::uintptr_t) {
  std::vector<std::pair<int, std::string>> options;
  const std::string text = TextAndOptions({}, options);
  if (!CBF_Executing()) return 1;
  // Without an argument the newest bookmark, number 0, is deleted.
  int n = 0;
  if (!text.empty() && !ParseInt(text, n)) CBF_ErrorAtArg("##hlp_manparse");
  HLP_DeleteBookmark(n);
  Redraw();
  return 1;
}

int PrintDialogOptions(const std::vector<std::pair<int, std::string>>& options) {
  // The option values are the setting itself, 0 or 1; the last option given wins. The choice stays
  // in force for later prints.
  for (const auto& o : options) HLP_Settings().printDialog = o.first;
  return 1;
}

int CmdPrintShow(std::uintptr_t) {
  std::vector<std::pair<int, std::string>> options;
  TextAndOptions({{"NDLG", "NODIALOG", 0}, {"DLG", "DIALOG", 1}}, options);
  if (!CBF_Executing()) return 1;
  if (!NeedContainer()) return 1;
  PrintDialogOptions(options);
  HLP_SelectPage(kHelpPagePrint, nullptr);
  return 1;
}

int SelectPrint(bool selected) {
  std::vector<std::pair<int, std::string>> options;
  const std::string text = TextAndOptions({}, options);
  if (!CBF_Executing()) return 1;
  if (!NeedContainer()) return 1;
  // The list may not exist yet, as the print page need not have been opened before this command.
  HLP_BuildPrintList();
  // Stays -1 without an argument, which selects or unselects all rows.
  int n = -1;
  if (!text.empty() && !ParseInt(text, n)) CBF_ErrorAtArg("##hlp_manparse");
  HLP_SelectPrintRow(n, selected);
  Redraw();
  return 1;
}

int CmdPrintSelect(std::uintptr_t) { return SelectPrint(true); }
int CmdPrintUnselect(std::uintptr_t) { return SelectPrint(false); }

int CmdPrintSelected(std::uintptr_t) {
  std::vector<std::pair<int, std::string>> options;
  TextAndOptions({{"NDLG", "NODIALOG", 0}, {"DLG", "DIALOG", 1}}, options);
  if (!CBF_Executing()) return 1;
  if (!NeedContainer()) return 1;
  // The setting must be in place before the print below starts.
  PrintDialogOptions(options);
  HLP_PrintSelected();
  Redraw();
  return 1;
}

int CmdPick(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  Trace("HELP.PICK");
  SCR_EnterPickMode();
  return 1;
}

int CmdPdf(std::uintptr_t) {
  std::vector<std::pair<int, std::string>> options;
  CBF_SkipBlanks();
  // The rest of the line is taken whole instead of through TextAndOptions, so a "/" after a blank
  // stays part of the text and isn't read as an option.
  std::string text = CBF_ParseText() + CBF_ParseCursor();
  const std::size_t nl = text.find('\n');
  if (nl != std::string::npos) text.resize(nl);
  CBF_SetParseCursor(CBF_ParseCursor() + text.size());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  // An empty text is an error only when the command is carried out, not while it is just being
  // checked.
  if (text.empty() && CBF_Executing()) CBF_ErrorAtArg("##hlp_manparse");
  if (!CBF_Executing()) return 1;
  Trace("HELP.PDF " + text);
  HLP_OpenReference(text);
  return 1;
}

int CmdFilterSet(std::uintptr_t) {
  std::vector<std::pair<int, std::string>> options;
  const std::string text = TextAndOptions({}, options);
  if (!CBF_Executing()) return 1;
  HLP_Settings().useFilter = OnOff(text, HLP_Settings().useFilter);
  return 1;
}

int CmdFilterAdd(std::uintptr_t) {
  std::vector<std::pair<int, std::string>> options;
  const std::string name = TextAndOptions({}, options);
  if (!CBF_Executing()) return 1;
  if (name.empty()) CBF_ErrorAtArg("##hlp_manparse");
  // The semicolon separates names in the filter text, so one inside a name would make it look like
  // two.
  if (name.find(';') != std::string::npos) WIN_Error("#hlp_manmult");
  // Tested here so that the user gets a message; HLP_AddFilterName would drop the name silently.
  if (static_cast<int>(HLP_FilterNames().size()) >= kHelpFilterMax) WIN_Error("#hlp_manmax");
  HLP_AddFilterName(name);
  Redraw();
  return 1;
}

int CmdFilterDelete(std::uintptr_t) {
  std::vector<std::pair<int, std::string>> options;
  const std::string text = TextAndOptions({}, options);
  if (!CBF_Executing()) return 1;
  int n = -1;
  // Numbers start at 0. Deletion is tried only after the text has been read as a number, and both
  // failures give the same message.
  if (!ParseInt(text, n) || !HLP_DeleteFilterName(n)) WIN_Error("#hlp_mansize");
  Redraw();
  return 1;
}

int CmdUpdate(std::uintptr_t) {
  std::vector<std::pair<int, std::string>> options;
  const std::string text = TextAndOptions({}, options);
  if (!CBF_Executing()) return 1;
  HLP_Settings().checkUpdates = OnOff(text, HLP_Settings().checkUpdates);
  return 1;
}

int CmdVersion(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  // The date is the day this source file was compiled.
  WIN_Info(std::string("Help Version: kvnview help ") + __DATE__);
  return 1;
}

int CmdDiag(std::uintptr_t) {
  std::vector<std::pair<int, std::string>> options;
  const std::string text = TextAndOptions({}, options);
  if (!CBF_Executing()) return 1;
  HLP_SetDiagnostics(OnOff(text, HLP_Diagnostics()));
  return 1;
}

int CmdContext(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  Trace("HELP.CONTEXT");
  // Puts the pending window definition back to its default values.
  WIN_PendingDefinition() = WinPendingDefinition{};
  return 1;
}

// Writes the help keys of a command table, walking nested tables in place
// and groups through their sub-tables.
void WriteKeys(BufferedFile* file, const CommandEntry* table) {
  // Ends at the entry with flags 0; a null table writes nothing. The walk follows sub-tables
  // without remembering where it has been, so the tables must not lead back to themselves.
  for (const CommandEntry* e = table; e && e->flags != 0; ++e) {
    if (!e->label || !*e->label) continue;
    const std::uint32_t kind = e->flags & kCmdKindMask;
    if (kind == kCmdNested) {
      // A nested table belongs to the same level, so its entries are written in place and the
      // entry's own help key is not.
      WriteKeys(file, reinterpret_cast<const CommandEntry*>(e->value));
      continue;
    }
    if (kind != kCmdCommand && kind != kCmdSubCommand && kind != kCmdWindowPrefix && kind != kCmdGroup) continue;
    if (e->helpKey && *e->helpKey) {
      // A copy, because the expansion changes the string in place and the table's text must stay
      // as it is.
      std::string key = e->helpKey;
      HLP_ExpandDeviceKey(key);
      FILE_WriteLine(file, key.c_str());
    }
    if (kind == kCmdGroup) {
      // A group without a table leaves a visible line in the output instead of stopping the walk.
      if (!e->value) FILE_WriteLine(file, "Error");
      else WriteKeys(file, reinterpret_cast<const CommandEntry*>(e->value));
    }
  }
}

int CmdReference(std::uintptr_t) {
  char path[kPathBuffer];
  CBF_FileArg(path, 0);
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  Trace(std::string("HELP.REFERENCE ") + (*path ? path : " "));
  // An existing file is emptied first, so the output holds only the keys of this run.
  BufferedFile* file = FILE_OpenSystemFile(path, kFileWrite | kFileCreate | kFileStartEmpty);
  if (!file) WIN_Error(FILE_LastErrorKey());
  WriteKeys(file, CurrentRootTable());
  FILE_Close(file);
  return 1;
}

CommandEntry g_filterTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "SET", "set", 0, &CmdFilterSet, ":help.filter"},
    {kCmdSubCommand, "A", "ADD", " Add ", 0, &CmdFilterAdd, ":help.filter.a"},
    {kCmdSubCommand, "D", "DELETE", " Delete ", 0, &CmdFilterDelete, ":help.filter.d"},
    kEnd,
};

CommandEntry g_printTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "SHOW", "show", 0, &CmdPrintShow, ":help.prt."},
    {kCmdSubCommand, "SEL", "SELECT", "SELect all", 0, &CmdPrintSelect, ":help.prt.sel"},
    {kCmdSubCommand, "UNSEL", "UNSELECT", "UNSELect", 0, &CmdPrintUnselect, ":help.prt.unsel"},
    {kCmdSubCommand, "PRTS", "PRINTSEL", "PRinT Sel", 0, &CmdPrintSelected, ":help.prt.ps"},
    kEnd,
};

// Has to stand before g_bookmarkTable, which refers to it for its ADD group.
CommandEntry g_addTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "FILE", "  file  ", 0, &CmdAddFile, ":help.b.add."},
    {kCmdSubCommand, "I", "INDEX", "  Index  ", 0, &CmdAddIndex, ":help.b.add.i"},
    {kCmdSubCommand, "F", "FIND", " Find ", 0, &CmdAddFind, ":help.b.add.f"},
    kEnd,
};

CommandEntry g_bookmarkTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "SHOW", "  show  ", 0, &CmdBookmarkShow, ":help.b"},
    {kCmdGroup, "ADD", "ADD", "  ADD  ", CBF_TableValue(g_addTable), &CBF_SubCommand, ":help.b.add"},
    {kCmdSubCommand, "DEL", "DELETE", " DELete ", 0, &CmdBookmarkDelete, ":help.b.del"},
    kEnd,
};

}  // namespace

// ABOUT and APROPOS run the same function as INDEX and take the same options. The groups lead into
// the tables above, which therefore must be defined first.
CommandEntry HLP_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "COMMAND", " command ", 0, &CmdHelp, ":help."},
    {kCmdSubCommand, "T", "TOPICS", "  Topics ", 0, &CmdTopics, ":help.topics"},
    {kCmdSubCommand, "I", "INDEX", "  Index  ", 0, &CmdIndex, ":help.i"},
    {kCmdSubCommand, "F", "FIND", "  Find   ", 0, &CmdFind, ":help.f"},
    {kCmdGroup, "B", "BOOKMARK", "Bookmark", CBF_TableValue(g_bookmarkTable), &CBF_SubCommand, ":help.b"},
    {kCmdSubCommand, "TREE", nullptr, "  TREE   ", 0, &CmdTree, ":help.tree"},
    {kCmdGroup, "PRT", "PRINT", " PRinT ", CBF_TableValue(g_printTable), &CBF_SubCommand, ":help.prt"},
    {kCmdSubCommand, "PICK", nullptr, "  PICK   ", 0, &CmdPick, ":help.pick"},
    {kCmdSubCommand, "PDF", nullptr, "   PDF   ", 0, &CmdPdf, ":help.pdf"},
    {kCmdGroup, "FILTER", "USEFILTER", "FILTER", CBF_TableValue(g_filterTable), &CBF_SubCommand, ":help.filter"},
    {kCmdSubCommand, "UPDATE", "CHECKUPDATE", "UPDATE", 0, &CmdUpdate, ":help.update"},
    {kCmdSubCommand, "V", "VERSION", "", 0, &CmdVersion, ".help"},
    {kCmdSubCommand, "DIAG", nullptr, "", 0, &CmdDiag, ".help"},
    {kCmdSubCommand, "A", "ABOUT", "", 0, &CmdIndex, ".help"},
    {kCmdSubCommand, "AP", "APROPOS", "", 0, &CmdIndex, ".help"},
    {kCmdSubCommand, "C", "CONTEXT", "", 0, &CmdContext, ".help"},
    {kCmdSubCommand, "REFERENCE", nullptr, "", 0, &CmdReference, ".help"},
    kEnd,
};

int HLP_CmdGroup(std::uintptr_t value) { return CBF_SubCommand(value); }

// Looked up at each call and null while the window is closed, so no pointer to the window is kept
// that could outlive it.
WindowRecord* HLP_Window() { return WIN_FindByOwner(kHelpWindowId); }

void HLP_OpenWindow() { HLP_SelectPage(kHelpPageContent, nullptr); }

void HLP_SelectPage(int page, const char* text) {
  // Selecting the current page again keeps the selection.
  if (page != g_helpWindow.page) g_helpWindow.selected = -1;
  g_helpWindow.page = page;
  // Only the index page changes the find text, and a null text clears it there. The other pages
  // ignore the argument.
  if (page == kHelpPageIndex) g_helpWindow.findText = text ? text : "";
  // The data must be there before the window is drawn. It is loaded whether the window is already
  // open or not.
  LoadPage(page);
  if (WindowRecord* open = HLP_Window()) {
    ShowPageItems(*open, page);
    open->geometry.scrollLine = 0;
    open->redraw |= kRedrawFull;
    WIN_BringToFront(*open);
    return;
  }
  WindowRecord* w = WIN_Recreate(kDefReusable | kDefTextPane | kDefElements, 0, 1, 0, 0, 0, kHelpWindowId);
  // The new page stays recorded even when no window could be made.
  if (!w) return;
  w->ownerTag = kHelpWindowId;
  w->name = "HELP";
  w->title = "HELP";
  w->helpKey = kHelpKeyHelpWindow;
  w->draw = &DrawHelpWindow;
  w->elementCommand = &HelpWindowEvent;
  w->close = &CloseHelpWindow;
  w->columns = {40, 30, 15, -1};
  w->contentWidth = 180;
  // Only a starting value; DrawHelpWindow replaces it with the real number of lines.
  w->contentHeight = 500;
  w->requestedWidth = 120;
  w->requestedHeight = 24;
  TakeHistory();
  // The window keeps a pointer into the band's list. That holds because the list is filled once
  // and never grows afterwards.
  w->geometry.elements = Band().items.data();
  w->geometry.elementMask = HLP_PageMask(page);
  WIN_Open();
}

// Gives 0 for a page outside 0 to 5, which enables no item at all.
std::uint32_t HLP_PageMask(int page) {
  if (page < 0 || page >= static_cast<int>(kPageMasks.size())) return 0;
  return kPageMasks[static_cast<std::size_t>(page)];
}

int HLP_DialogItemIndex(int item) {
  const WindowRecord* w = HLP_Window();
  if (!w || !w->openElements) return -1;
  // Counts only the items visible on the current page, without the spacer. On the content page the
  // tabs are 0 to 5, the caption 6 and "close all" 7. The result is -1 for an item that isn't
  // shown.
  int index = 0;
  for (const ElementEntry* e = w->openElements; e->enable != 0; ++e) {
    if (!(e->enable & w->openElementMask) || e->kind == kKindSpacer) continue;
    if (e->number == item) return index;
    ++index;
  }
  return -1;
}

int HLP_SelectedRow() { return g_helpWindow.selected; }

int HLP_WindowPage() { return g_helpWindow.page; }
const std::string& HLP_WindowFindText() { return g_helpWindow.findText; }
const std::string& HLP_WindowCommandText() { return g_helpWindow.commandText; }

int HLP_PageRowCount() { return static_cast<int>(VisibleRows(g_helpWindow.page).size()); }

// Takes a list line, whereas HLP_ShowRow and HLP_ToggleBookmark take an index into the page's
// data.
std::string HLP_PageRowText(int row) {
  const std::vector<int> rows = VisibleRows(g_helpWindow.page);
  if (row < 0 || row >= static_cast<int>(rows.size())) return {};
  std::uint32_t attribute = 0;
  return RowText(g_helpWindow.page, rows[static_cast<std::size_t>(row)], &attribute);
}

// Takes a data index that must be valid for the current page, as PointedRow and HLP_SelectedRow
// give it. Which document opens depends on the page alone.
void HLP_ShowRow(int row) {
  switch (g_helpWindow.page) {
    case kHelpPageContent: {
      const HelpContentNode& n = HLP_ContentNodes()[static_cast<std::size_t>(row)];
      OpenAtTopic(n.document, n.topic);
      break;
    }
    case kHelpPageIndex: {
      const HelpIndexRow& r = HLP_IndexRows()[static_cast<std::size_t>(row)];
      const HelpFileEntry* f = HLP_FileEntry(r.document);
      // A topic of one blank means the index names no place in the document, so the word itself is
      // searched, starting with the document's search page.
      if (r.topic == " ") OpenAndFind(r.document, r.word, f ? f->searchPage : 0);
      else OpenAtTopic(r.document, r.topic);
      break;
    }
    case kHelpPageFind: {
      const HelpSearchHit& h = HLP_SearchHits()[static_cast<std::size_t>(row)];
      const int document = HLP_Directory()[static_cast<std::size_t>(h.entry)].document;
      Trace("Open helpfile " + DocumentName(document) + ", \"" + HLP_SearchText() + "\", index " + h.place);
      if (MissingDocument(document)) return;
      // A text document is opened at the place of the hit; any other also gets the whole search
      // text, with 4 added as a flag when case matters.
      if (HLP_IsTextDocument(HLP_DocumentPath(document))) HLP_OpenDocument(HLP_DocumentPath(document), h.place);
      else SCR_HelpOpenKey(HLP_DocumentPath(document), HLP_Settings().caseSensitive ? 4 : 0, HLP_SearchText(), h.place,
                           false);
      break;
    }
    case kHelpPageTree: {
      const HelpTreeRow& r = HLP_TreeRows()[static_cast<std::size_t>(row)];
      // Rows without a document, number -1, do nothing.
      if (r.document >= 0) OpenAtTopic(r.document, r.topic);
      break;
    }
    case kHelpPageBookmarks: {
      const HelpBookmark& b = HLP_Bookmarks()[static_cast<std::size_t>(row)];
      Trace("Open helpfile " + b.file + ", index " + b.index);
      // Without an index topic the find text leads; with both the two are combined; otherwise the
      // topic alone is used. Only the low eight bits of the page are passed, so page 300 would
      // arrive as 44.
      if (b.index.empty()) SCR_HelpOpenFind(b.file, b.find, 0, b.page & 0xFF, 0, false);
      else if (!b.find.empty()) SCR_HelpOpenKey(b.file, 0, b.find, b.index, false);
      else SCR_HelpOpenIndex(b.file, b.index, false);
      break;
    }
    case kHelpPagePrint: {
      OpenAtTopic(HLP_PrintRows()[static_cast<std::size_t>(row)].document, "");
      break;
    }
    default:
      break;
  }
}

void HLP_ToggleBookmark(int row) {
  const std::size_t at = static_cast<std::size_t>(row);
  HelpBookmark b;
  std::string key;
  switch (g_helpWindow.page) {
    case kHelpPageContent: {
      const HelpContentNode& n = HLP_ContentNodes()[at];
      // The fields in order are file, index, find, description, title and page.
      b = {HLP_DocumentPath(n.document), n.topic, "", n.title, DocumentTitle(n.document), 0};
      break;
    }
    case kHelpPageIndex: {
      const HelpIndexRow& r = HLP_IndexRows()[at];
      b.file = HLP_DocumentPath(r.document);
      // Mirrors the choice in HLP_ShowRow, so the bookmark leads to the same place as opening the
      // row.
      if (r.topic == " ") b.find = r.word;
      else b.index = r.topic;
      b.description = r.word;
      b.title = DocumentTitle(r.document);
      break;
    }
    case kHelpPageFind: {
      const HelpSearchHit& h = HLP_SearchHits()[at];
      const int document = HLP_Directory()[static_cast<std::size_t>(h.entry)].document;
      const HelpFileEntry* f = HLP_FileEntry(document);
      b = {HLP_DocumentPath(document), h.place, h.word, h.word, DocumentTitle(document), f ? f->searchPage : 0};
      break;
    }
    case kHelpPageTree: {
      const HelpTreeRow& r = HLP_TreeRows()[at];
      b = {HLP_DocumentPath(r.document), r.topic, "", r.name, DocumentTitle(r.document), 0};
      break;
    }
    case kHelpPageBookmarks: {
      const HelpBookmark& old = HLP_Bookmarks()[at];
      // On the bookmark page toggling can only delete. The key is complete before the entry that
      // old refers to goes away.
      HLP_DeleteBookmarkKey(HLP_BookmarkKey(old.file, old.index, old.find));
      Redraw();
      return;
    }
    case kHelpPagePrint:
      b.file = HLP_DocumentPath(HLP_PrintRows()[at].document);
      break;
    default:
      return;
  }
  key = HLP_BookmarkKey(b.file, b.index, b.find);
  // Deleting is tried first, and its failure shows that the bookmark didn't exist. The key leaves
  // out description, title and page, so bookmarks that differ only in these count as the same.
  if (!HLP_DeleteBookmarkKey(key)) HLP_AddBookmark(b);
  Redraw();
}

void HLP_OpenReference(const std::string& text) {
  // Splits at the first comma: "guide.pdf,clock, reset" opens guide.pdf and finds "clock, reset".
  // Without a comma the whole text is the file.
  const std::size_t comma = text.find(',');
  const std::string file = text.substr(0, comma);
  if (comma != std::string::npos) SCR_HelpOpenFind(file, text.substr(comma + 1), 0, 0, 0, false);
  else SCR_HelpOpenIndex(file, "", false);
}

void HLP_ShowTopic(const std::string& topic) {
  if (!NeedContainer()) return;
  // Shows the index with the topic as find text, then opens the document of the first row that
  // begins with it.
  HLP_SelectPage(kHelpPageIndex, topic.c_str());
  HLP_FindIndexEntry(topic);
}

int HLP_StoreSettings(std::uintptr_t) {
  for (const std::string& line : HLP_StoreLines()) {
    // An empty string among the lines stands for a blank line in the stored file.
    if (line.empty()) COM_StoreNewline();
    else COM_StoreLine(line.c_str());
  }
  return 1;
}
