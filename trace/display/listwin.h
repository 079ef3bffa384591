// The trace list window: its data area, its line table and the services
// that open, draw, scroll and describe it.
//
// A trace list shows one line per trace record and, between the records,
// the program flow that was executed (instructions, source lines, labels,
// task switches and special rows).  How many screen rows a stretch of
// records makes is only known once its lines are built, so a list keeps its
// place as a trace position (the anchor) with a row offset and rebuilds its
// line table around the anchor whenever it is drawn or moved:
//
//   TRACE_OpenListWindow       parse "Trace.List [range] [items] [/options]", define and open
//   TRACE_ListDraw             one redraw pass (may ask to be called again, result 4)
//   TRACE_BuildListLines       fill the line table around a position (by list kind)
//   TRACE_BuildFlowLines       the line builder of record and flow lists
//   TRACE_FindListLine         find a position's line; TRACE_MoveListLines walk by rows
//   TRACE_ListScroll           rows, pages, scroll-bar positions and the two sentinels
//   TRACE_EvalRecordItems      condition lists (the /Mark option, the searches)
//
// The state lives outside the window's private block (which holds only a
// pointer to it) and goes with the window's close handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "trace/bookmark.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/flow/flowtypes.h"
#include "trace/items/listitem.h"
#include "trace/nesting.h"

struct WindowRecord;
struct CommandEntry;

// ---- Line table ---------------------------------------------------------------------------

// Line flags (the low byte and bits 14 and 15); bits 8-14 hold the line kind.
inline constexpr std::uint16_t kLineRecord = 0x0001;
inline constexpr std::uint16_t kLineInstruction = 0x0002;
inline constexpr std::uint16_t kLineSource = 0x0004;
inline constexpr std::uint16_t kLineBreakpoint = 0x0008;
inline constexpr std::uint16_t kLineOutside = 0x0010;      // a record number outside the trace
inline constexpr std::uint16_t kLinePlaceholder = 0x0020;  // not counted as a row by the line fill
inline constexpr std::uint16_t kLineResync = 0x0040;       // first instruction after a resynchronisation
inline constexpr std::uint16_t kLineLabel = 0x0200;        // a label row above the instruction
inline constexpr std::uint16_t kLineNotExecuted = 0x0400;
inline constexpr std::uint16_t kLineAnchor = 0x4000;
inline constexpr std::uint16_t kLineExecUnknown = 0x8000;
// Entries that a position can address.
inline constexpr std::uint16_t kLineAnchorMask = 0x4031;

// Line kinds (bits 8-14 of the flags, shifted down).
inline constexpr int kLineKindPreformatted = 0x10;
inline constexpr int kLineKindNestEntry = 0x13;
inline constexpr int kLineKindNestExit = 0x15;
inline constexpr int kLineKindNestExit2 = 0x16;
inline constexpr int kLineKindTask = 0x22;
inline constexpr int kLineKindRecord = 0x51;
inline constexpr int kLineKindFunction = 0x52;
inline constexpr int kLineKindTaskValue = 0x54;
inline constexpr int kLineKindProtocol = 0x57;
inline constexpr int kLineKindInterrupt = 0x58;
inline constexpr int kLineKindFifoOverflow = 0x59;
inline constexpr int kLineKindTraceEnable = 0x5A;
inline constexpr int kLineKindGo = 0x5B;
inline constexpr int kLineKindFlowError = 0x5C;
inline constexpr int kLineKindSpeculationStart = 0x5D;
inline constexpr int kLineKindSpeculationEnd = 0x5E;
inline constexpr int kLineKindFlowLost = 0x5F;
inline constexpr int kLineKindFlowUnknown = 0x60;
inline constexpr int kLineKindGroup = 0x61;
inline constexpr int kLineKindTrap = 0x63;
inline constexpr int kLineKindJoin = 0x64;
inline constexpr int kLineKindWatchpoint = 0x65;

// One entry of a list window's line table.  A table ends with an entry
// whose flags are 0.
struct TraceListLine {
  std::uint16_t flags = 0;
  std::uint16_t lines = 0;            // screen rows the entry takes (0 hides it)
  std::uint16_t core = 0;             // instruction lines: the core shown before the marker
  std::uint16_t reserved = 0;
  TraceRecord* record = nullptr;      // the cached record of the line
  const std::uint8_t* code = nullptr; // instruction and source lines: the opcode bytes
  std::uint32_t value = 0;            // task lines: the task magic; other per-kind values
  std::uint32_t valueFlag = 0;        // task value lines: the flag word stored with the value
  const std::uint32_t* cells = nullptr;  // pre-formatted rows: their cells
  std::int32_t cellCount = 0;
  TracePosition position = 0;
  std::int64_t time = kTraceTimeUnset;
  AddressValue address{};
  const void* ctsEntry = nullptr;     // per-kind data (context-tracking entry of an instruction)

  int Kind() const { return (flags >> 8) & 0x7F; }
  bool IsAnchor() const { return (flags & kLineAnchorMask) != 0; }
  // An entry at a limit of the trace (outside it).
  bool IsOutside() const { return (flags & 0xFF & kLineOutside) != 0; }
  std::int32_t Record() const { return static_cast<std::int32_t>(position >> 16); }
};

// ---- Window kinds and options -----------------------------------------------------------------

enum class TraceListKind : int {
  Plain = 0,      // List of every trace method
  Cts = 1,        // CTS.List, CTS.ListNesting
  FindAll = 2,    // the result list of FindAll
  Protocol = 3,   // PROtocol.List
  Energy = 4,     // ETA.List
  Benchmark = 5,  // BMC.List
  Kind6 = 6,
  Nesting = 7,    // ListNesting of every trace method
};

// Display options: bits set by the keyword items of the item list.
inline constexpr std::uint32_t kListLabel = 0x1;
inline constexpr std::uint32_t kListAsm = 0x2;
inline constexpr std::uint32_t kListHll = 0x4;
inline constexpr std::uint32_t kListSymbol = 0x8;
inline constexpr std::uint32_t kListComment = 0x10;
inline constexpr std::uint32_t kListAddress = 0x20;
inline constexpr std::uint32_t kListNoFetch = 0x40;
inline constexpr std::uint32_t kListHllOnly = 0x80;
inline constexpr std::uint32_t kListVar = 0x100;
inline constexpr std::uint32_t kListCondense1 = 0x200;
inline constexpr std::uint32_t kListNoDummy = 0x400;
inline constexpr std::uint32_t kListTask = 0x1000;
inline constexpr std::uint32_t kListNoCycle = 0x2000;
inline constexpr std::uint32_t kListDiag = 0x4000;
inline constexpr std::uint32_t kListReorder = 0x8000;
inline constexpr std::uint32_t kListCondense2 = 0x10000;
inline constexpr std::uint32_t kListTime = 0x100000;
inline constexpr std::uint32_t kListNoRecordColumns = 0x200000;
inline constexpr std::uint32_t kListCode = 0x1000000;
inline constexpr std::uint32_t kListExec = 0x10000000;
inline constexpr std::uint32_t kListStalls = 0x20000000;
inline constexpr std::uint32_t kListCondense3 = 0x80000000;

// Sentinels of a vertical move.
inline constexpr std::int32_t kListToEnd = 0x10001000;
inline constexpr std::int32_t kListToStart = static_cast<std::int32_t>(0xEFFFF000u);

// A position that is not set (track position none).
inline constexpr TracePosition kTracePositionNone = static_cast<TracePosition>(0xFFFF800000000000ull);

// Result of a line fill whose table filled up even with the smallest read-ahead.
inline constexpr int kListTableFull = 0x1000;

// Condition lists hold an item and its condition slot per condition; the
// /Mark list holds at most four conditions and the end slot.
inline constexpr int kMarkListSlots = 10;
inline constexpr int kMarkListConditions = 4;
// Items a list takes at most.
inline constexpr int kListMaxItems = 800;

// ---- The window state --------------------------------------------------------------------------

struct TraceWindowState {
  // Common head of every trace analysis window.
  std::int32_t trackMode = 0;         // 0 none, 1 /Track, 2 follow once
  std::int32_t trackedRecord = TRACE_UNSET;
  TraceSlot slot = nullptr;           // dereferenced at every use
  TraceNestingContext nesting;

  // List part.
  TraceListKind kind = TraceListKind::Plain;
  std::uint32_t options = 0;          // display options (kList...)
  std::int32_t textColumn = 0;        // where flow text starts in the item area
  std::int32_t mnemonicWidth = 0;
  std::int32_t labelWidth = 0;
  std::int32_t codeWidth = 0;
  std::int32_t readAhead = 100;       // records read per 100 rows requested
  std::int32_t pendingScroll = 0;     // rows to scroll at the next redraw
  bool keepCursor = false;            // keep the line under the cursor in place (More/Less)
  std::int32_t cursorAnchorRow = -1;
  TracePosition cursorAnchorPosition = 0;
  std::int32_t cursorAnchorOffset = 0;
  std::int32_t topRecord = 0;         // of the last drawn page
  std::int32_t topRow = 0;
  std::int32_t lastDrawnRecord = 0;
  std::int32_t refAtDraw = TRACE_UNSET;
  bool drawn = false;                 // the table matches the window
  std::int32_t cursorRow = -1;        // the line the user pointed at
  std::int32_t cursorRecord = TRACE_UNSET;
  std::uint8_t trackKind = 0;         // 0 none, 1 record, 2/3 time, 5 HT record, 6 position
  bool followLast = false;            // opened without a start record
  std::int64_t trackTime = kTraceTimeUnset;
  TracePosition trackPosition = kTracePositionNone;
  std::int32_t scrollShift = 0;       // 0, or 16 for spans beyond 30 bits
  std::int32_t nestingMode = 0;       // 0, 2, 3 or 258
  std::int32_t nestingArgument = 0;  // the argument the nesting analysis takes
  std::uint32_t markSelection = 0;    // the mark classes the window's mark items show
  std::int32_t rangeStart = TRACE_UNSET;
  std::int32_t rangeEnd = TRACE_UNSET;
  bool nestingPending = false;
  bool busy = false;                  // a line source could not complete yet
  std::int32_t selectedDepth = -1;    // selected nesting block
  TracePosition selectedStart = 0;
  TracePosition selectedEnd = 0;
  std::uint32_t selectedIdentity = 0;
  TraceSlot energySlot = nullptr;     // the energy trace of POWER items and ETA lists
  std::int32_t itemCount = 0;
  bool findList = false;
  bool protocolList = false;
  bool kind6 = false;
  bool nestingKind = false;           // kinds 4 to 7
  std::int32_t nestingView = 0;
  bool nestingGutter = false;
  std::int32_t gutterWidth = 0;       // 4 for nesting lists
  std::int32_t contentWidth = 0;      // sum of all column widths
  std::int32_t sourceColumn = 0;
  bool hasRecordColumns = false;

  // The anchor: the line at this position is drawn on the last body row
  // minus the row offset.
  TracePosition anchor = 0;
  std::int32_t rowOffset = 0;
  std::int32_t verticalOrigin = 0;    // find-result list: plain rows
  std::int32_t printedRow = 0;        // print windows: the content row last drawn at the top

  // Capacities: line entries L, cached records C, instruction slots S, byte arrays B.
  std::int32_t lineCapacity = 0;
  std::int32_t recordCapacity = 0;
  std::int32_t slotCapacity = 0;
  std::int32_t byteCapacity = 0;
  std::vector<std::uint8_t> extra;    // protocol set-up or search data
  std::vector<TraceListLine> lines;   // L entries (+1 for the end entry)
  std::vector<TraceRecord> records;   // C + 2
  std::vector<FlowSlot> slots;        // S + 2
  std::vector<std::uint8_t> codeBytes;   // B: copied code bytes
  std::vector<std::uint8_t> readBytes;   // B: data bytes of reads
  std::vector<std::uint8_t> writeBytes;  // B: data bytes of writes
  // The line table entry drawn first (index into lines), set by the line fill.
  std::int32_t firstLine = 0;

  // Per-row source line and column of the drawn rows (at most 255 rows).
  std::int32_t rowSourceLine[255] = {};
  std::uint8_t rowSourceColumn[255] = {};
  // Column table: the gutter (width | top bit), then per item width + 1
  // (top bit set when the user may not change it), ended by -1.
  std::vector<std::int32_t> columns;
  // The task context of the window (RTOS list hooks) and the extension call data.
  std::vector<std::uint8_t> taskContext;
  std::vector<std::uint8_t> taskCallData;
  // /Mark: item and condition slot per condition, ended by an empty slot.
  std::vector<ListItem> markList;
  // The display items (ended by an empty item; room for two more).
  std::vector<ListItem> items;
  // Protocol lists: the protocol engine's events (TRACE_BuildProtocolLines).
  std::shared_ptr<struct TraceProtocolSource> protocol;
  // Find-result lists: the hit scan, whose head is the list's search data.
  std::shared_ptr<struct FindAllScan> findAll;
  // The selection on the window is the mark of the line pointed at (it
  // goes when the window loses the input focus).
  bool pointedMark = false;
  // Drawing: the cursor placement asked for (2: on the tracked line), and
  // where a pass that ran out of time goes on (entry -1: a fresh pass).
  std::int32_t selectionMode = 0;
  struct DrawResume {
    std::int32_t entry = -1;
    std::int32_t row = 0;
    std::int32_t anchorEntry = 0;
    std::int32_t widest = 0;
    std::int32_t scrollLine = 0;
    std::int32_t rowOffset = 0;
    TracePosition anchor = 0;
    std::int32_t printRows = 0;  // print windows: the body rows of the last pass
  } resume;
  // A window on the screen whose whole content is being printed pages like
  // a print window; its view is kept here and taken back afterwards.
  struct ScreenView {
    TracePosition anchor = 0;
    std::int32_t rowOffset = 0;
    std::int32_t verticalOrigin = 0;
    std::int32_t pendingScroll = 0;
    bool followLast = false;
  };
  std::optional<ScreenView> screenView;

  TraceObject* Object() const { return slot ? *slot : nullptr; }
  bool IsNestingList() const { return nesting.nestingList != 0; }
};

// The state of a list window; null for other windows.
TraceWindowState* TRACE_ListState(WindowRecord& window);
// Gives a window (defined with room for a pointer in its private block) a
// fresh list state; the state goes with TRACE_ReleaseListState.
TraceWindowState& TRACE_CreateListState(WindowRecord& window);
void TRACE_ReleaseListState(WindowRecord& window);

// ---- Opening (trace/display/listopen.cpp) ------------------------------------------------------
// Handlers of the List and ListNesting rows of every trace method's group.
int TRACE_List(std::uintptr_t value);
int TRACE_ListNesting(std::uintptr_t value);
// Handler of the FindAll result list: opens kind 2 with the search data.
WindowRecord* TRACE_OpenFindList(const void* data, std::size_t length);
// Parses the rest of the command line, defines and opens the window; null
// when the window could not be defined.
WindowRecord* TRACE_OpenListWindow(TraceListKind kind, const void* extra, std::size_t length);
// The object's name; the command prefix of the window's trace ("Trace",
// "SystemTrace" or the object's name); the same as a menu title.
std::string TRACE_GetObjectName(const TraceObject* object);
std::string TRACE_GetMethodName(const TraceWindowState& state);
std::string TRACE_GetMethodTitle(const TraceWindowState& state);
// The command prefix of a slot's trace: "Trace" for the default slots, else
// the object's name.
std::string TRACE_SlotMethodName(TraceSlot slot);
// The popup menu of the record rows of the lists, and its title (the method
// title of the window it opens for).
CommandEntry* TRACE_ListPopupMenu();
void TRACE_SetListPopupTitle(const TraceWindowState& state);

// ---- Record commands of the menus (trace/display/listbuttons.cpp) ------------------------------
// Run as commands of the current trace window (list or chart), with
// " /FILE" for a loaded trace; nothing for an unset record.  Opens the View
// ('V'), List ('L') or Timing ('T') window at a record: "<method>.V
// <record>." ("... ALL" for List and Timing), " /HT" for the HT view.
int TRACE_OpenViewAt(std::int32_t record, char letter);
// Marks a record for the statistic: 0 Ignore, 1 Use, 2 First, 3 Last
// ("<method>.STAT.I <record>." ...).
int TRACE_StatMarkCommand(std::int32_t record, int value);
void TRACE_ListClose(WindowRecord& window);
void TRACE_ListCheckChanges(WindowRecord& window);
// Hangs the list handlers on the List and ListNesting rows of every method
// table and unlocks them (once at start-up).
void TRACE_RegisterListCommands();

// ---- Status (trace/display/liststatus.cpp) -----------------------------------------------------
// Exactly width characters (2..16): sign and the last width - 1 digits,
// "T" and zeros for record 0.
std::string TRACE_FormatRecordNumber(std::int32_t record, int width);
// The status-line text of a record (mode 1: energy).
void TRACE_StatusLineText(std::int32_t record, TraceObject* object, const std::int64_t* time, int mode);
int TRACE_StatusLine(TraceObject* object, std::int32_t record, const std::int64_t* time, int mode);
void TRACE_ListStatusLine(WindowRecord& window);
// "5." or "5. 3."; the short form "5.3.".
std::string TRACE_FormatPosition(TracePosition position);
std::string TRACE_FormatPositionShort(TracePosition position);
void TRACE_PrintPosition(TracePosition position);
void TRACE_SetWindowState(WindowRecord& window, const TraceObject* object);
// The fill gauge of a live trace in the window's progress field: the fill
// bar and the record count that the trace method gives for the object;
// false (the field left as it is) when the method gives none.
bool TRACE_ShowFillGauge(WindowRecord& window, const TraceObject* object);
void TRACE_SetWindowProgress(WindowRecord& window, const char* text, int value);
void TRACE_RequestMethodRefresh(TraceObject* object);
void TRACE_PollMethod(TraceObject* object);

// ---- Input (trace/display/listinput.cpp) -------------------------------------------------------
// The event handler of the list windows: 1 when it took the event.
int TRACE_ListEvent(WindowRecord& window, int event);
// A dropped text that is not a time (":T..."): the Find dialog with it.
void TRACE_ListDropText(const char* text);
// The cursor window: the list whose pointed row made its record the
// displays' cursor while context tracking is on.  The tracking windows
// follow that record; the list itself does not, so it stays where the
// user pointed.  It is the cursor window for as long as its record is
// still the trace's wanted record: once a search, a command or another
// window moves the cursor, it follows again like any tracking list.
bool TRACE_IsCursorWindow(WindowRecord& window);
// Closing the list ends its part as the cursor window.
void TRACE_ReleaseCursorWindow(const WindowRecord& window);

// ---- Support routines (trace/display/listsupport.cpp) -------------------------------------------
// Index of the entry reached and the remaining offset; 1, or -1.
int TRACE_FindListLine(std::int32_t* entry, std::int32_t* rowOffset, TracePosition position,
                       const TraceListLine* table, bool group);
// 1, or 0 when the entry lies at the limit of the trace in the direction of the move.
int TRACE_MoveListLines(const TraceListLine* table, std::int32_t entry, TracePosition* position,
                        std::int32_t* rowOffset, std::int32_t* move);
void TRACE_UpdateColumnWidths(WindowRecord& window);
int TRACE_RecordNumberWidth(const TraceObject* object);
// The clone handler: 0 when the view was copied.
int TRACE_CopyListView(WindowRecord& newWindow, WindowRecord& oldWindow);

// ---- Conditions (trace/display/condition.cpp) ---------------------------------------------------
// 0 when the record satisfies the list.  `record` holds record `recordNumber`
// read with `mask`, and has room for a second record behind it.
int TRACE_EvalRecordItems(TraceObject* object, std::int32_t recordNumber, TraceRecord* record,
                          const ListItem* list, std::uint32_t mask);
// Parse callbacks of AT and WITHIN.
int TRACE_ParseOffsetParam(ListItem& condition, const ListItem& item);
int TRACE_ParseWithinParam(ListItem& condition, const ListItem& item);
// The /Mark option of the list commands: into the mark list being parsed.
int TRACE_ParseMarkOption(std::uintptr_t value);
// The mark list the running list command fills (10 slots).
std::vector<ListItem>& TRACE_PendingMarkList();
// The record exclusion mask (2 while the SLAVE switch is on).
std::uint8_t& TRACE_RecordExclusionMask();

// ---- Positions and scrolling (trace/display/listscroll.cpp) ------------------------------------
int TRACE_ListScroll(WindowRecord& window, std::int32_t columns, std::int32_t rows, std::int32_t* doneColumns,
                     std::int32_t* doneRows, std::int32_t scrollBarPosition);
int TRACE_ListScrollHandler(WindowRecord& window);
int TRACE_ListPointedLine(WindowRecord& window, bool moving);
int TRACE_ReadRecordListLines(TraceObject* object, TraceListLine* lines, TraceRecord* records, std::int32_t first,
                              std::int32_t rows, const void* searchData);
// What the row the user pointed at shows.
struct TracePointedRow {
  std::int32_t record = TRACE_UNSET;
  TracePosition position = 0;
  std::int64_t time = kTraceTimeUnset;
  bool hasAddress = false;
  AddressValue address{};
  std::int32_t sourceLine = -1;
  std::int32_t sourceColumn = -1;
};
TracePointedRow& TRACE_PointedRow();

// ---- Line building (trace/display/listlines.cpp, trace/display/flowlines.cpp) --------------------
// Fills the state's line table around position; *line is the index of the
// entry of the requested row.  0, -1 (position not found) or the builder's error.
int TRACE_BuildListLines(TraceWindowState& state, std::int32_t* line, std::int32_t* rowOffset,
                         TracePosition position, std::int32_t rowsBefore, std::int32_t rowsAfter);
// The record and flow line builder: records first..last into the table.
int TRACE_BuildFlowLines(TraceObject* object, TraceListLine* lines, std::int32_t lineCapacity,
                         TraceRecord* records, std::int32_t recordCapacity, std::uint8_t* code,
                         std::uint8_t* readData, std::uint8_t* writeData, std::int32_t byteSize, FlowSlot* slots,
                         std::int32_t slotCapacity, std::int32_t first, std::int32_t last, void* taskContext,
                         std::uint32_t options);

// ---- Drawing (trace/display/listdraw.cpp) ------------------------------------------------------
// The title of an item: the column name after 0x01, else the label.
std::string TRACE_ItemTitle(const ListItem& item);
int TRACE_ListDraw(WindowRecord& window);
// True when the object flags its data cycles (option bits 0 and 1) and the
// record is not one of them: the record carries no data value.
bool TRACE_RecordLacksData(const TraceObject* object, const TraceRecord& record);
int TRACE_ListCheckData(TraceObject* object, WindowRecord& window);
void TRACE_ListNestingMark(WindowRecord& window, const TraceListLine& line);

// ---- Protocol lines (trace/display/listlines.cpp) ----------------------------------------------
// One event that the protocol engine decoded.
struct TraceProtocolEvent {
  std::int32_t record = TRACE_UNSET;  // the record it was decoded at (unset: the record walked)
  std::int64_t time = kTraceTimeUnset;  // unset: the record's timestamp
  std::uint32_t words[2] = {};        // the engine's two event words; the second is its element index
};
// What a protocol list asks of the protocol engine.  The walkers report the
// event before (after) the record cursor, move the cursor over the records
// the event was decoded from and answer the event's display rows, 0 when
// there is none.  A null walker reports none.
struct TraceProtocolSource {
  void* engine = nullptr;
  std::int32_t selector = 0;          // stream selector word: 0 shows the records between the events
  std::int32_t elementCount = 0;
  void (*position)(void* engine, std::int32_t record, std::int32_t selector) = nullptr;
  std::int32_t (*previous)(void* engine, std::int32_t* cursor, std::int32_t selector,
                           TraceProtocolEvent* event) = nullptr;
  std::int32_t (*next)(void* engine, std::int32_t* cursor, std::int32_t selector, TraceProtocolEvent* event) = nullptr;
  // The same by element index (1..elementCount).
  std::int32_t (*previousElement)(void* engine, std::int32_t* cursor, std::int32_t index,
                                  TraceProtocolEvent* event) = nullptr;
  std::int32_t (*nextElement)(void* engine, std::int32_t* cursor, std::int32_t index,
                              TraceProtocolEvent* event) = nullptr;
  // Draws an event (its two event words as the walkers gave them) into the
  // current area, from the output position (column 0 of line firstLine)
  // over its rows lines; null leaves the rows of events empty.
  void (*drawEvent)(void* engine, std::uint32_t word0, std::uint32_t word1, int firstLine, int rows) = nullptr;
};
// The line builder of protocol lists: records and decoded events around
// position into at most lineCapacity entries (the end entry included) and
// recordCapacity record slots (the two empty slots included).  0, the read
// error of a record, or kListTableFull when the rows asked for do not fit
// (the entries built are valid).  A null source shows the records alone.
int TRACE_BuildProtocolLines(const TraceProtocolSource* protocol, TraceObject* object, TraceListLine* lines,
                             std::int32_t lineCapacity, TraceRecord* records, std::int32_t recordCapacity,
                             TracePosition position, std::int32_t rowsBefore, std::int32_t rowsAfter);
// Draws the rows of the line table as it stands (the anchor's entry given),
// without filling it: the last steps of TRACE_ListDraw, and its result.
int TRACE_DrawListLines(WindowRecord& window, std::int32_t anchorEntry);
// ---- Appended: support and scrolling ---------------------------------------------------------
// Hangs the display, condition and set-up callbacks of the IGNORE item
// (trace/display/listsupport.cpp); once at start-up.
void TRACE_InstallIgnoreItem();
// The head of a find-result list's search data as TRACE_ReadRecordListLines
// reads it: the record numbers of the hits in list order.
struct TraceFindHits {
  const std::int32_t* records = nullptr;
  std::int32_t count = 0;
};
// The scroll handler with the choice to leave the scroll-bar position
// unused (TRACE_ListScrollHandler passes false).
int TRACE_ListScrollWith(WindowRecord& window, bool ignoreScrollBar);
// ---- Conditions, start-up (trace/display/condition.cpp) ------------------------------------------
// Hangs the match and parse operations of the control words (AT, WITHIN,
// OR, NOT, APPEAR) on the item tables, so that they can stand in condition
// lists (once at start-up, after ANA_InstallColumnOperations).
void TRACE_InstallConditionOperations();
// The status field of a list window: the title of its record column, or
// what keeps the list from being shown.
enum class TraceListStatus : int {
  Record,      // "        record" and a separator
  Errors,      // "         ERRORS "
  HardErrors,  // "      HARDERRORS"
  CtsBusy,     // "       CTS BUSY " ("        CTS BUSY" in a window of at most 9 columns)
  Perf,        // "           perf "
  Working,     // "        WORKING "
  Process,     // "        PROCESS "
  Tracking,    // "        TRACKING"
  NoAccess,    // "        NOACCESS"
  NoFile,      // "       no file " and a separator
  NoSource,    // 15 blanks and a separator
};
// Writes the status field into the header line above the record column,
// ending at its right edge and cut at its left edge.
void TRACE_WriteListStatus(WindowRecord& window, TraceListStatus status);

// ---- Appended: window flags of a list (trace/display/listopen.cpp sets them, the draw handler acts) ----
// Bits of WindowRecord::redraw beside the window system's own: the next
// draw pass restarts the nesting analysis, resets the context-tracking view
// (0, 1) or the whole context.
inline constexpr std::uint32_t kListFlagCtsReset0 = 0x40;
inline constexpr std::uint32_t kListFlagCtsReset1 = 0x80;
inline constexpr std::uint32_t kListFlagCtsResetAll = 0x400;
inline constexpr std::uint32_t kListFlagNestingRebuild = 0x8000;
// ---- Data copies of the "Var" option (trace/display/flowlines.cpp) ------------------------------
// With "Var" the flow line builder copies the lane bytes of each data access
// into the list's read or write byte array and keeps, in spare bytes of the
// cached record, where they went and how many bytes the run of accesses of
// that direction has up to them (capped at 240); null and 0 for others.
const std::uint8_t* TRACE_VarData(const TraceRecord& record);
int TRACE_VarRunLength(const TraceRecord& record);
// The source rows a list shows for an instruction at an address: the lines
// of the line records that start there, up to the one that gives the
// address its line, each record cut to its last `limit` lines and the whole
// to the last `limit` (trace/display/listdraw.cpp).  0 without a record.
std::uint32_t TRACE_SourceRowCount(const AddressValue& address, std::uint32_t limit);
