// Searching and moving in traces: Find, FindChange and FindAll, ComPare,
// GOTO, REF and the statistic bounds, the record View window and the Trace
// Goto dialog, and the command lines that the buttons and menu entries of
// the trace windows run.
//
// Every search and move ends in TRACE_SeekRecord, which makes a record the
// trace's current record: every window that tracks the trace follows it.
//
//   trace/display/tracefind.cpp     Find, FindChange, FindAll and the FindAll scan
//   trace/display/tracecompare.cpp  ComPare
//   trace/display/traceview.cpp     GOTO, REF, STATistic.FIRST/LAST, View and Get
//   trace/display/tracegoto.cpp     the "Trace Goto" dialog
//   trace/display/finddialog.cpp    the "Trace Find" dialog
//   trace/display/listbuttons.cpp   toolbar buttons, menu entries and small handlers
//   trace/display/listinput.cpp     list input: More/Less, nesting menus, Find button
//   trace/display/searchcmd.cpp     the option flags and the command rows
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/display/listwin.h"
#include "trace/items/listitem.h"

struct WindowRecord;
struct CommandEntry;

// ---- Option flags of the search, compare and View commands (searchcmd.cpp) ------------------
struct TraceSearchOptions {
  bool back = false;         // /Back: towards lower record numbers
  bool noFind = false;       // /NoFind: set the search up only
  bool viewTrack = false;    // /Track of View
  // /List of FindAll: the result window's item list starts at this offset
  // of the parse text.
  bool list = false;
  std::size_t listOffset = 0;
};
TraceSearchOptions& TRACE_SearchOptions();

// Option handlers (rows of the option tables of Find, FindAll, ComPare, View).
int TRACE_OptBack(std::uintptr_t value);
int TRACE_OptNoFind(std::uintptr_t value);
int TRACE_OptList(std::uintptr_t value);
int TRACE_OptViewTrack(std::uintptr_t value);

// Hangs the handlers of this header on the locked rows of every trace
// method's command group (Find, FindAll, FindChange, ComPare, GOTO, REF,
// View, Get, STATistic.FIRST and LAST) and unlocks them; once at start-up.
void TRACE_RegisterSearchCommands();

// ---- Find, FindChange, FindAll (tracefind.cpp) ------------------------------------------------
// Slots of the local condition table of Find and FindAll.
inline constexpr int kSearchSlots = 800;
// Entries of the FindChange value set.
inline constexpr std::int32_t kChangeSetSize = 32779;

int TRACE_CmdFind(std::uintptr_t value);
int TRACE_CmdFindChange(std::uintptr_t value);
int TRACE_CmdFindAll(std::uintptr_t value);
// Parses, sets up and runs a search (change: FindChange).
void TRACE_SetupFind(bool change);
// Runs the set-up search from its position to the end of its range: 0
// after a hit, TRACE_UNSET when nothing was found, -1 when the protocol
// decoder failed.
std::int32_t TRACE_SearchStep(TraceObject* object);
// Frees the lists of the search (and its protocol state).
void TRACE_FreeSearch();
// Whether a FindChange search is set up.
bool TRACE_ChangeSearchExists();
// The next search step starts again at the end of the range.
void TRACE_ResetSearchPosition();
// The search of PROtocol.Find, after the decoder was loaded: a record or
// range, the options, then a new search in protocol mode over the set-up
// that the load left (trace/display/protofront.h).
void TRACE_CmdProtocolFind();

// The data of a FindAll result window.  It begins with the head that the
// record-number line source reads (TraceFindHits), kept in step with the
// hit array by every scan.
struct FindAllScan {
  TraceFindHits head;                 // records = hits.data(), count = hit count
  TraceObject* object = nullptr;
  std::int32_t generation = 0;
  std::int32_t first = TRACE_UNSET;   // the range given, or unset for the object's
  std::int32_t last = TRACE_UNSET;
  std::int32_t cursor = TRACE_UNSET;  // last record examined
  std::int32_t hitCount = 0;
  std::vector<std::int32_t> hits;     // capacity grows 1000, then x4
  bool done = false;
  bool backward = false;
  std::vector<ListItem> conditions;   // ended by an empty item
};
// Advances a FindAll scan by one slice (100 ms): 0 complete, 2048 call
// again, -1 (state or memory) or the read error.  hitCount and progress
// (1..200 while running, 0 when complete) are written when not null.
int TRACE_ScanFindAll(FindAllScan& scan, std::int32_t* hitCount, std::int32_t* progress);
// The scan of a FindAll result window (null for other windows).
FindAllScan* TRACE_FindAllScanOf(WindowRecord& window);

// ---- ComPare (tracecompare.cpp) --------------------------------------------------------------
int TRACE_CmdCompare(std::uintptr_t value);
void TRACE_CompareStep();
// /Tolerance [records]: 1 without a value; 1..1000.
int TRACE_OptTolerance(std::uintptr_t value);

// ---- GOTO, REF, statistic bounds, View (traceview.cpp) ---------------------------------------
// Makes the record the object's current record: stores it, marks it
// wanted, refreshes the object and, within the trace, selects it (the
// time and address cursors move to it).  Outside the trace it is only
// stored.  Callers do not use the result.
std::int32_t TRACE_SeekRecord(TraceObject* object, std::int32_t record);
// Reads one record argument (number, time, bookmark), a trace selection
// option and the end of the arguments: the record, or TRACE_UNSET when
// nothing was given.
std::int32_t TRACE_ParseRecordArg();
int TRACE_CmdGoto(std::uintptr_t value);
int TRACE_CmdRef(std::uintptr_t value);
// value 0 FIRST, 1 LAST.
int TRACE_CmdStatBound(std::uintptr_t value);
// value 0 View, else Get with the hardware code.
int TRACE_CmdView(std::uintptr_t value);
// The View window's Prev and Next buttons.
int TRACE_ViewPrev(std::uintptr_t value);
int TRACE_ViewNext(std::uintptr_t value);

// The data of a View (or Get) window.
struct TraceViewState {
  std::int32_t record = 0;          // the record shown (View)
  std::int32_t tracking = 0;        // 0 off, 1 follows the current record, 2 while a dialog is open
  TraceSlot slot = nullptr;         // the slot whose object is shown
  int mode = 0;                     // 0 View, else Get with the hardware code
  std::vector<ListItem> items;      // ended by an empty item
  std::int32_t trackedRecord = TRACE_UNSET;  // the current record last taken
  std::uint8_t analyzerState = 0;   // the analyzer state at the last update check
  TraceObject* Object() const { return slot ? *slot : nullptr; }
};
// The state of a View window (null for other windows).
TraceViewState* TRACE_ViewState(WindowRecord& window);
// The slot of a View window's trace and its tracking field (null for
// other windows): the toolbar handlers and the dialogs of the window use them.
TraceSlot TRACE_ViewSlot(WindowRecord& window);
std::int32_t* TRACE_ViewTracking(WindowRecord& window);
// Handlers of the View window.
int TRACE_ViewDraw(WindowRecord& window);
int TRACE_ViewEvent(WindowRecord& window, int code);
void TRACE_ViewUpdate(WindowRecord& window);
void TRACE_ViewStatus(WindowRecord& window);
int TRACE_ViewScrolled(WindowRecord& window);

// The statistic cache: dropped when a statistic bound changes, which also
// asks the statistics to be calculated again.
struct TraceStatisticCache {
  std::int32_t value = TRACE_UNSET;
  const void* data = nullptr;
  std::int64_t time = kTraceTimeUnset;
  bool recalculate = false;
};
TraceStatisticCache& TRACE_StatisticCache();

// ---- Trace Goto dialog (tracegoto.cpp) --------------------------------------------------------
// The window identifier of the trace dialogs (Goto and Find): "DOIF".
inline constexpr std::uint32_t kTraceDialogId = 0x46494F44u;
// Opens the dialog for a trace window (list, chart or View window).
void TRACE_OpenGotoDialog(WindowRecord& owner);
// Close handler of the trace dialogs: ends the owner's temporary tracking.
void TRACE_DialogClosed(WindowRecord& dialog);
// The toolbar row handler of the Goto buttons (the window of the event).
int TRACE_BtnGoto(std::uintptr_t value);

// ---- Toolbar buttons and menu entries (listbuttons.cpp) ---------------------------------------
int TRACE_BtnSetup(std::uintptr_t value);
int TRACE_BtnInit(std::uintptr_t value);
int TRACE_BtnSnapshot(std::uintptr_t value);
int TRACE_BtnArm(std::uintptr_t value);
int TRACE_BtnOff(std::uintptr_t value);
int TRACE_BtnName(std::uintptr_t value);
int TRACE_BtnCts(std::uintptr_t value);
int TRACE_BtnStatTree(std::uintptr_t value);
int TRACE_BtnCtsStatTree(std::uintptr_t value);
int TRACE_BtnCtsChart(std::uintptr_t value);
int TRACE_BtnCtsChartFunc(std::uintptr_t value);
int TRACE_BtnChart(std::uintptr_t value);
int TRACE_BtnChartZoomTrack(std::uintptr_t value);
int TRACE_BtnUndoRedo(std::uintptr_t value);
int TRACE_MenuSetRef(std::uintptr_t value);
int TRACE_MenuSetZero(std::uintptr_t value);
int TRACE_MenuToggleBookmark(std::uintptr_t value);
int TRACE_BtnSetCts(std::uintptr_t value);
int TRACE_MenuOpenAt(std::uintptr_t value);
int TRACE_MenuStatMark(std::uintptr_t value);
// The record-based builders (also called with other records).
int TRACE_SetRefCommand(std::int32_t record);
// time: the pointed row's time, or kTraceTimeUnset.
int TRACE_SetZeroCommand(std::int32_t record, TraceObject* object, std::int64_t time);
int TRACE_BookmarkCommand(TracePosition position, TraceObject* object, std::int64_t time);
// The match and parse callbacks of the condition control words (AT,
// WITHIN, OR, NOT, APPEAR) that do nothing: the evaluator handles them.
int TRACE_FindKeywordStub(const TraceRecord& record, const ListItem& item, const ListItem& condition,
                          TraceObject* object, std::int32_t recordNumber);
int TRACE_FindKeywordStub(ListItem& condition, const ListItem& item);

// The state of the "Trace Find" dialog (finddialog.cpp); one for the
// program, kept while the dialog is closed, so that a dialog opened again
// shows the last search.
struct TraceFindDialogState {
  int kind = 0;               // 0 Expert, 1 Cycle, 2 Group, 3 Changes, 4 Signal
  int direction = 0;          // 0 Down, 1 Up (search backwards)
  bool changed = false;       // the expression differs from the one last executed
  std::string expression;     // the condition text
  std::string address;        // Cycle: address, or HLL expression whose range is searched
  std::string data;           // Cycle: data value
  std::string width;          // Cycle: access width ("" none, "B", "W", ... "T1")
  std::string cycle;          // Cycle: cycle type
  std::string group;          // Group: group name
  std::string signal;         // Signal: channel name
  std::string level;          // Signal: level character
  bool levelFilled = false;   // the level was filled in from the selection, not typed
  std::string pulseWidth;     // Signal: pulse width
  // Signal: 0 Low, 1 High, 2 Falling, 3 Rising, 4 Shorter (low pulse),
  // 5 Shorter (high pulse), 6 Longer (low pulse), 7 Longer (high pulse).
  int signalSelection = 0;
  bool hll = false;
  WindowRecord* owner = nullptr;
  TraceObject* object = nullptr;
};
TraceFindDialogState& TRACE_FindDialog();
// Choice handlers of the Find dialog's elements: with a text, store the
// element's value and return 0; without, whether the stored value equals it.
int TRACE_FindDialogPageRadio(int value, const char* text);
int TRACE_FindDialogRadio2(int value, const char* text);
// The enable mask of the dialog's elements: 4 << kind, or 3.
std::uint32_t TRACE_FindDialogPageMask();
// Whether the dialog's buttons have input to work on.
int TRACE_FindDialogHasInput();

// ---- Trace Find dialog (finddialog.cpp) -------------------------------------------------------
// Opens the "Trace Find" dialog of a trace window (list, chart or View) for
// its object.  An initial text (an HLL expression when hll is set, else an
// address) makes it a Cycle search for that text, downwards.
void TRACE_OpenFindDialog(WindowRecord* owner, TraceObject* object, const std::string& text, bool hll);
// Builds the condition of the Cycle, Group or Signal page from its fields
// (each part followed by one blank) into the dialog's expression, setting
// changed when it differs; returns the expression.
const std::string& TRACE_FindDialogBuildExpression();
// Builds the command line of a new search ("<object>.Find , <expression>",
// ".FindChange" for Changes; with a record instead of ",") into command and
// runs it as a command of the dialog's owner: 1 when it ran, 0 when there
// was nothing to search or the command failed.
std::int32_t TRACE_FindDialogExecute(std::string& command, std::int32_t record);
// Appends " /Back" (direction Up), " /FILE" (a file object) and " /HT"
// (the HT view) to a command line of the dialog.
void TRACE_AppendSearchOptions(std::string& text);

// ---- List input (listinput.cpp) ---------------------------------------------------------------
// More (0) and Less (1) of the list toolbars.
int TRACE_BtnMoreLess(std::uintptr_t value);
// The rows of the nesting menus.
int TRACE_MenuNestingView(std::uintptr_t value);
// The Find button: the Find dialog without initial text.
int TRACE_BtnFind(std::uintptr_t value);
