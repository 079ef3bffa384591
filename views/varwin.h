// The expression windows of the variable views: Var.View shows the
// expressions given, Var.Watch keeps a list that Var.AddWatch and
// Var.DelWatch change.  Every expression is an evaluation context of its
// own with its own display format; the windows evaluate their expressions
// again in every redraw pass and let the value formatter (views/varfmt.h)
// write the values into their cells.
//
// One command handler (VAR_ViewCommand) creates the windows; the drawing
// handlers keep the content extent and the scroll bars right.  Entries of a
// Watch window added by Var.AddWatch are written back by STOre as
// "VAR.ADDWATCH" lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/host/address.h"
#include "core/host/os.h"
#include "hll/hll.h"
#include "views/varformat.h"
#include "views/varprim.h"
#include "window/winelem.h"

struct TypeRecord;
struct CommandEntry;
struct WindowRecord;

// ---- Window kinds (the commands' value words) -----------------------------------------------------
inline constexpr std::uint32_t kVarKindView = 1, kVarKindWatch = 2, kVarKindRef = 4, kVarKindTable = 8,
                               kVarKindChain = 0x10, kVarKindFixedTable = 0x20, kVarKindFixedChain = 0x40;
// The identifier word by which Var.AddWatch finds the Watch window.
inline constexpr std::uint32_t kVarWatchIdentifier = 0x54415805u;
// Expressions of one command; slots of a Watch and of a Ref window.
inline constexpr int kVarExprMax = 100;
inline constexpr int kVarWatchSlots = 100;
inline constexpr int kVarRefSlots = 20;
// Window type numbers reported to the display.
inline constexpr int kVarTypeView = 17, kVarTypeWatch = 42, kVarTypeRef = 35, kVarTypeTable = 60,
                     kVarTypeChain = 61;

// One expression of a window: its evaluation context (text, parse and
// result), the lines it took at its last drawing and its display format.
struct VarExpr {
  HllContext context;
  std::uint32_t flags = 0;  // bit 0: added by Var.AddWatch (written by STOre)
  int shownLines = 1;
  VarFormat format;

  const char* text() const { return context.text; }
  HllValue* result() const { return context.result; }
  void SetText(const std::string& text);
};
inline constexpr std::uint32_t kVarExprAddedByWatch = 0x1;

// The variable part of a Var window.
struct VarWindow {
  int track = 0;
  std::uint32_t kind = 0;
  int exprCount = 0;
  int exprCapacity = 0;
  const CommandEntry* windowMenu = nullptr;
  std::int32_t firstIndex = -1;
  int indexRadix = 10;
  AddressValue refLastAddr{};
  AddressValue refTrackAddr{};
  int compress = 0;
  // The entries in display order (at least one slot).
  std::vector<std::unique_ptr<VarExpr>> exprs;
  // FixedTABle and FixedCHAIN: the column widths measured (high bit set;
  // unmeasured words are kVarColumnUnmeasured) with the header text, and
  // the number of columns at the last pass (-1 at start).
  VarFixedColumnTable columns = [] {
    VarFixedColumnTable t;
    t.word.fill(kVarColumnUnmeasured);
    return t;
  }();
  int columnCount = -1;
  // CHAIN: the element index and address to start from (0: the first
  // expression's element).
  std::int32_t chainStartIndex = 0;
  std::uint32_t chainStartAddress = 0;
  // TABle and CHAIN: what a pass that ran out of time leaves for the next.
  // The skip goes on at element resumeIndex (CHAIN: its index, 0 = none;
  // TABle: its distance from the first index shown, 0 = none) at
  // resumeAddress on line resumeLine.  A TABle with compress is then inside
  // the run that began resumeLine's group at runStartIndex (distance from
  // the first index shown); resumeScroll is the first visible line when the
  // pass stopped inside the visible area (-1: above it).
  std::int32_t resumeIndex = 0;
  std::uint32_t resumeAddress = 0;
  std::int32_t resumeLine = 0;
  std::int32_t resumeScroll = -1;
  std::int64_t runStartIndex = 0;
  // The first element drawn by the last pass: its address and line;
  // firstDrawnKnown: the content has not changed since, so that a pass can
  // start there instead of at the first element.
  std::uint32_t firstDrawnAddress = 0;
  std::int32_t firstDrawnLine = -1;
  bool firstDrawnKnown = false;
  // The first element's address at the last pass (a new one resets the
  // resume state); CHAIN: the link member inside an element and the longer
  // time budget of a full scan.
  std::uint32_t chainFirstAddress = 0;
  std::int32_t linkOffset = 0;
  std::int32_t linkSize = 0;
  // CHAIN: the Scan choice of the header (kVarScanAuto, kVarScanPartial,
  // kVarScanFull); Partial and Full scan with the long time budget.
  int fullChain = 0;
  // CHAIN: the user moved the view himself (the Scan choices set and clear it).
  bool userScrolled = false;
  // CHAIN: the index at which each element address was met on the walk that
  // led to the resume state (a link back to an earlier element ends the
  // chain there).
  std::unordered_map<std::uint32_t, std::int32_t> chainSeen;
  // CHAIN: a click waiting to be located (line), answered with the first
  // line and the address of the element on that line.
  struct Locate {
    bool pending = false;
    std::int32_t line = 0;
    bool found = false;
    std::int32_t firstLine = 0;
    std::uint32_t address = 0;
  } locate;
  // The element band above the body (TABle, CHAIN, Watch) and the text of
  // the Watch window's field.
  std::vector<ElementEntry> header;
  std::string headerText;
  std::string watchList;  // the Watch field's drop-down: selection and command history
  // Drawing state of the last pass.
  int widestColumn = 1;
  int estimate = 0;
  // The last pass drew the values (no read was refused).
  bool valuesShown = false;
};

// While the target runs, its memory and registers may not be readable: a
// window whose values were drawn keeps the cells of its last pass then, as
// the register and dump windows keep theirs, instead of an error notice,
// with the values in the not-current form (kAttrNotCurrent): they were not
// read in this run.  A draw handler makes the copy before it clears its
// areas and puts it back when a read was refused because the target runs.
class VarRunningCells {
 public:
  // Copies the window's cells while the target runs.
  explicit VarRunningCells(WindowRecord& window);
  // Puts the copy back, its body in the not-current form: true when there
  // was one and the window had drawn values in it.
  bool Restore(bool valuesShown);
  // The same for the body lines of the content from line first on (count
  // lines; those that are visible).
  bool RestoreLines(bool valuesShown, int first, int count);

 private:
  WindowRecord& window_;
  std::vector<std::uint32_t> cells_;
};

// The Var part of a window (null for other windows).
VarWindow* VAR_WindowOf(WindowRecord* window);
// The Watch window (null when none is open).
WindowRecord* VAR_FindWatchWindow();

// ---- The order of the entries -------------------------------------------------------------------
// The slots of a window in display order: the first exprCount are in use.
// n times the last slot (exprCapacity - 1) moves to the top and the others
// down one place (free slots come to the top for new entries).
void VAR_MoveExprsToFront(VarWindow& window, int n);
// The entry at index moves to the last slot, the ones after it move up, and
// the count drops by one.
void VAR_RemoveExprFromOrder(VarWindow& window, int index);
// Evaluates the entries from first on again, each with its own format; an
// entry that fails keeps no value.
void VAR_ReevaluateExprs(VarWindow& window, int first);

// ---- Commands ----------------------------------------------------------------------------------
// Var.View, Var.Watch ... (value: the window kind).
int VAR_ViewCommand(std::uintptr_t kind);
// Var.AddWatch (0) and Var.DelWatch (1).
int VAR_AddWatchCommand(std::uintptr_t code);
// Adds (0) or removes (1) the expressions of the command line in the Watch
// window (null: only parses them).
void VAR_AddWatchExprs(WindowRecord* window, int code);

// ---- Window handlers ---------------------------------------------------------------------------
void VAR_UpdateWindow(WindowRecord& window);
void VAR_CloseWindow(WindowRecord& window);
// The drawing of View and Watch windows.
int VAR_DrawViewWindow(WindowRecord& window);
// The drawing of Ref windows: the names referenced at the program counter
// (or the tracked address) are collected when it moved, then the entries
// are drawn as a View window's.
int VAR_DrawRefWindow(WindowRecord& window);
// Puts the variables referenced at the address into the Ref window's
// entries (new names first; the oldest entries drop off the end).
void VAR_CollectReferences(VarWindow& window, const AddressValue& address);
// The update of a Ref window with /Track: the tracked address follows the
// data track address (else the program track address) unless the window
// is the active one.
void VAR_UpdateRefWindow(WindowRecord& window);
// The drawing of TABle windows: the elements of the first expression's
// array, one group of display lines each, with the markers of the other
// expressions.
int VAR_DrawTableWindow(WindowRecord& window);
// Scrolls a TABle window so that the element with the index (or the last
// one) is at the top.
void VAR_ScrollTableToIndex(WindowRecord& window, std::int32_t index);
// The drawing of CHAIN windows: the elements of a linked list from the
// first expression's element through the link member that the second
// expression names, with the markers of the further expressions.
int VAR_DrawChainWindow(WindowRecord& window);
// Scrolls a CHAIN window so that the element n steps after the first (or
// the last one) is at the top.  The walk ends at a null link and at a link
// back to any element already passed.
void VAR_ChainGoTo(WindowRecord& window, std::int32_t n);
// Forgets where an interrupted TABle or CHAIN pass stopped: the next pass
// starts at the first element.
void VAR_ResetChainState(VarWindow& window);
// The element type of the array value a TABle window shows (null for
// values that give no table).
const TypeRecord* VAR_TableElementType(const HllValue* array);
// Locates the element of a CHAIN window on a body line: true with its
// first line and address when the line holds one.
bool VAR_ChainLocate(WindowRecord& window, std::int32_t line, std::int32_t& firstLine, std::uint32_t& address);
// Draw results of the TABle and CHAIN windows: all drawn, more below, and
// "call again" when the time budget ran out (the next pass resumes).
inline constexpr int kVarDrawDone = 1, kVarDrawMore = 2, kVarDrawAgain = 4;
// The time budgets of one TABle or CHAIN pass (ms): the normal one and that
// of a full chain scan.
inline constexpr std::uint32_t kVarDrawBudgetMs = 50, kVarFullChainBudgetMs = 5000;
// The time budget of a TABle or CHAIN pass, on the system's elapsed-time
// clock.
class VarDrawBudget {
 public:
  explicit VarDrawBudget(std::uint32_t ms) { Restart(ms); }
  void Restart(std::uint32_t ms) { end_ = OS_GetMicros64() + std::uint64_t{ms} * 1000u; }
  bool Spent() const { return OS_GetMicros64() >= end_; }

 private:
  std::uint64_t end_ = 0;
};
// The most elements of a chain that a walk remembers to find where it
// loops back (a walk of the Data group stops there).
inline constexpr std::size_t kVarChainElementMax = std::size_t{1} << 22;
// The width estimate of a whole expression line; the widest is kept for the
// window's horizontal extent.
int VAR_MeasureEntryWidth(const VarExpr& entry);
// Changes the display state of the Var line whose tree marker is selected
// (the selection's marker line): 0 toggles (Derived, else String), 1 opens
// or closes the node ("Content"; a single-line value cycles its radix), 4
// String, 8 Dump, 10 Content Line, 12 First 5, 13 Derived, 14 First 100
// switch that mode on or off, 0x40 Decimal, 0x80 Hex and 0xC0 Ascii set
// the radix override.  The lines after it move with the node's new line
// count; the change of that count is returned (0 without a selected line).
int VAR_SetLineState(int code);
// ---- The header element bands -----------------------------------------------------------------
// Scan choices of a CHAIN window (its fullChain): Auto walks from the first
// element within the normal time budget; Partial starts the chain at the
// first element shown and Full at the first element, both with the long
// budget of a full scan.
inline constexpr int kVarScanAuto = 0, kVarScanPartial = 1, kVarScanFull = 2;
// The elements of the header bands; each carries its tag in its reserved
// word and the window number in its number.
enum VarBandElement : std::uint32_t {
  kVarBandIndex,
  kVarBandToFirst,
  kVarBandToEnd,
  kVarBandFind,
  kVarBandSeparator,
  kVarBandCheck,  // the check box of a table band (Compress, Track)
  kVarBandCount,  // the label that shows the elements counted so far
  kVarBandScanLabel,
  kVarBandScanFull,
  kVarBandScanPartial,
  kVarBandScanAuto,
  kVarBandWatchText,
  kVarBandSymbols,
  kVarBandWatch,
  kVarBandView,
  kVarBandRemoveAll,
};
// Appends the band of a list window (ended by an empty entry): the index
// field, [:FULLUP3D], [:FULLDOWN3D], "[:FIND]Find...", and then for a chain
// "Scan:" with the choices Full, Partial and Auto, for a table the check
// box ("Compress" or "Track"; none when null), then the count label.  The
// value handler answers the elements' calls.  Used by the TABle and CHAIN
// windows of the Var and of the Data group.
void VAR_PutListBand(std::vector<ElementEntry>& list, int window, bool chain, const char* check,
                     ElementValueFn value);
// An index as typed into a band's field: decimal, or hex after "0x" (the
// radix used in radix).  True when the whole text was a number.
bool VAR_ParseIndexText(std::string_view text, std::int32_t& value, int& radix);
// Builds the element band of a TABle, CHAIN or Watch window.
void VAR_PutHeaderElements(WindowRecord& window);
// Renews the drop-down list of a Watch window's field before it is drawn.
void VAR_RefreshWatchList(WindowRecord& window);
// The text the index field shows: "0x" and hex digits when the index was
// typed in hex, signed decimal otherwise, empty without an index.
std::string VAR_IndexFieldText(const VarWindow& window);
// The index typed into a TABle's field (decimal, or hex after "0x"): its
// radix is kept for the field, and a number scrolls to that element.
void VAR_TableIndexField(WindowRecord& window, std::string_view text);
void VAR_TableToFirst(WindowRecord& window);
void VAR_TableToEnd(WindowRecord& window);
// The index typed into a CHAIN's field: the walk starts afresh and goes
// that many elements on.
void VAR_ChainIndexField(WindowRecord& window, std::string_view text);
void VAR_ChainToEnd(WindowRecord& window);
// The CHAIN header: back to the first element, and the Scan choices.
void VAR_ChainToFirst(WindowRecord& window);
void VAR_ChainScanMode(WindowRecord& window, int mode);
// The Find... buttons: the find dialog over a TABle's array; Data.CHAINFind
// of a CHAIN's first element and link offset.
void VAR_TableFindButton(WindowRecord& window);
std::string VAR_ChainFindCommand(const VarWindow& window);
void VAR_ChainFindButton(WindowRecord& window);
// The Watch header: its field's text run as an assignment ("V %sp ") or
// added as a watch ("V.AW %sp "), or shown in a Var.View window; the
// field is emptied.  The command built (the field's text as it stands).
std::string VAR_WatchAddCommand(std::string_view text);
void VAR_WatchAddButton(WindowRecord& window);
void VAR_WatchViewButton(WindowRecord& window);
// Opens the symbol browser; a choice writes the symbol's path into the
// Watch field.  The pattern is the field's text when it holds "*" or "?".
void VAR_WatchBrowseButton(WindowRecord& window);
// The text of the Watch field.
std::string& VAR_WatchFieldText(WindowRecord& window);
// Empties the Watch window.
void VAR_RemoveAllWatches(WindowRecord& window);
// STOre output of the Watch window.
void VAR_StoreWatchWindow(const WindowRecord& window);

// ---- The window commands of the Var group ----------------------------------------------------------
// Enters View, Watch, TABle, CHAIN, AddWatch and DelWatch into the Var
// group and the group into the debugger's root table (start-up).
void VAR_InstallWindows();
