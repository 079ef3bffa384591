// Context tracking: the view store of the CTS list views (one
// CtsViewInterval per checkpoint interval of the trace), the record buffer
// of the list fill, the saved foreground position, and the services around
// them that the nesting statistics, the list views and the processing
// driver call: the replay of the nesting events kept per interval, the
// event lookup by position, the decisions which intervals have events or
// need their view built, the tree marks of the lists.
//
// The fill of the intervals (collection on demand, eviction) and the view
// update are in trace/cts/ctsstore.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "trace/core/traceobj.h"
#include "trace/cts/ctsmem.h"

struct CtsIntervalItem;
struct CtsLineValues;

// ---- View store -------------------------------------------------------------------------------
// Pool flags of an interval.
inline constexpr std::uint16_t kCtsViewPool = 0x1;       // the interval has a node pool
inline constexpr std::uint16_t kCtsViewLineNodes = 0x2;  // it holds line nodes
// States of an interval.
inline constexpr std::uint16_t kCtsViewNotCollected = 0;
inline constexpr std::uint16_t kCtsViewCollected = 1;
inline constexpr std::uint16_t kCtsViewCollecting = 2;
// Display flags of a node and of an interval summary.
inline constexpr std::uint16_t kCtsViewShown = 0x01;         // the line is shown
inline constexpr std::uint16_t kCtsViewValues = 0x08;        // values and source text are shown
inline constexpr std::uint16_t kCtsViewInstructions = 0x40;  // the instructions of the line are shown
inline constexpr std::uint16_t kCtsViewRecords = 0x80;       // every trace record of the line is shown
// The summary flags of a new interval, of a full and of a reduced analysis.
inline constexpr std::uint16_t kCtsViewInitialFlags = kCtsViewShown | kCtsViewValues;
inline constexpr std::uint16_t kCtsViewReducedFlags = kCtsViewShown;

// Event bits of a view node; bits 5 to 7 hold an event kind 1 to 6.
inline constexpr std::uint16_t kCtsNodeLineStart = 0x01;
inline constexpr std::uint16_t kCtsNodeEntry = 0x02;
inline constexpr std::uint16_t kCtsNodeExit = 0x04;
inline constexpr std::uint16_t kCtsNodeTaskSwitch = 0x08;
inline constexpr std::uint16_t kCtsNodeInstruction = 0x10;
inline constexpr std::uint16_t kCtsNodeKindMask = 0xE0;
inline constexpr std::uint16_t kCtsNodeGroupChange = 0x100;
// Bit 15 of the display flags: set in every node, clear in a summary.
inline constexpr std::uint16_t kCtsNodeFlag = 0x8000;

// One position of the CTS list: an instruction, or a blank node that only
// carries events (a task switch, an interrupt).
struct CtsViewNode {
  std::uint16_t eventBits = 0;
  std::uint16_t accessFlags = 0;
  std::uint16_t displayFlags = kCtsNodeFlag;
  std::int64_t position = 0;
  std::int64_t time = 0;
  std::uint32_t address = 0;
  AccessWord access = 0;
  std::array<std::uint32_t, 2> eventWords{};  // the task words of a task-switch node
  // The cache figures of the instruction (cache mode only; see
  // trace/cts/ctstiming.h).
  bool hasFigures = false;
  std::array<std::uint8_t, 17> figures{};
  // The value texts of a line node (trace/cts/ctsvalues.h), or null.
  std::shared_ptr<CtsLineValues> values;
};

// One checkpoint interval of the trace as the list views see it.  Its
// leading flag words line up with those of a view node, so that an interval
// that is not collected stands in a list as one summary line.
struct CtsViewInterval {
  std::uint16_t poolFlags = 0;
  std::uint16_t state = kCtsViewNotCollected;
  std::uint16_t displayFlags = kCtsViewInitialFlags;  // the summary flags (bit 15 clear)
  std::uint32_t searchStamp = 0;                      // the search generation that last used it
  std::uint32_t lastUse = 0;                          // the use counter when it was last touched
  // The node pool: the nodes of the interval by position.
  std::map<std::int64_t, CtsViewNode> nodes;
};

// Interval i covers the records first record + (i << shift) on; the
// interval of the analysis window's first checkpoint is the analysis's
// first-checkpoint index.
struct CtsViewStore {
  std::vector<CtsViewInterval> intervals;  // the interval table (empty: none)
  bool stale = false;                      // the intervals are to be summarised and rebuilt
  bool busy = false;                       // a view update is running
  std::int32_t resultsSnapshot = -1;       // the trace snapshot whose results the table holds (-1 none)
  std::int32_t updatingSnapshot = -1;      // the one being updated (-1 none)
  std::int32_t firstInterval = 0;          // the first interval of the analysis window
  std::int32_t intervalCount = 0;          // the intervals up to the window end
  std::int32_t poolCount = 0;              // the intervals that own a node pool
  std::uint32_t useCounter = 0;            // counts pool creations; the stamp of a touched interval
  std::uint32_t searchGeneration = 0;      // counts list fills
  std::uint32_t deadline = 0;              // the end of the current list fill (OS_GetTimeMs)
  bool timedOut = false;                   // the list fill passed its deadline
  std::int32_t collecting = -1;            // the interval being collected (-1 none)
  // Eviction starts when this many intervals own a pool and brings them
  // down to the low mark.
  std::int32_t poolLimit = 120;
  std::int32_t poolLowMark = 100;
  // Nodes asked for outside the table (a collection without a view store,
  // or a position beyond the trace); freed with the table.
  std::map<std::int64_t, CtsViewNode> loose;
};
CtsViewStore& CTS_ViewStore();


// ---- Record buffer of the list fill -------------------------------------------------------------
// The trace records the list lines point at.  The slot after the last is a
// spare at which the cursor of a full buffer stands, so that a full buffer
// still hands out a record that can be read (it is not filled).
struct CtsRecordBuffer {
  std::vector<TraceRecord> slots;  // capacity + 1
  std::size_t cursor = 0;          // the next free slot

  std::size_t Capacity() const { return slots.empty() ? 0 : slots.size() - 1; }
  bool Full() const { return cursor >= Capacity(); }
  // Room for capacity records, all free and cleared.
  void Reset(std::size_t capacity);
};
CtsRecordBuffer& CTS_ListRecordBuffer();

// ---- Saved foreground position -----------------------------------------------------------------
// Where the foreground stood before a background step, a view update or a
// collection, and whether CTS owned the target state then; CTS_RestorePosition
// goes back there.
struct CtsForegroundPosition {
  std::int64_t position = kCtsNoPosition;
  bool owned = false;
};
const CtsForegroundPosition& CTS_ForegroundPosition();

// ---- Nesting statistics -----------------------------------------------------------------------
// Called per interval item: core (0), the item's address word, its kind
// bits, position and time.  Non-zero ends the replay.
using CtsNestingCallback = int (*)(int core, std::uint32_t address, std::uint32_t kind, std::int64_t position,
                                   std::int64_t time);

// Replays the items kept for the checkpoint interval of a record through the
// callback and sets next to the first record of the next interval (at most
// the window end record).  0, or the non-zero result of the callback that
// ended the replay (next is then left alone).  Without a CTS trace object or
// an analysis: 0 at once, next left alone.
int CTS_ReplayNestingEvents(std::int32_t record, std::int32_t* next, CtsNestingCallback callback);

// The item at exactly the position in its interval's list; with wantNext the
// item after it, which for the last item of a list is the first item of the
// next interval that has items (a missing checkpoint ends the search).
// Null when not found.
const CtsIntervalItem* CTS_FindIntervalEvent(std::int64_t position, bool wantNext);

// ---- View decisions ---------------------------------------------------------------------------
// Whether interval i of the trace may hold events: 1 before the window's
// first checkpoint or without its checkpoint, else 1 when the checkpoint
// has a task switch, a group change, a marked node or items, else 0.
int CTS_IntervalHasEvents(std::int32_t interval);
// Whether the list views must build interval i rather than show its summary
// line: 1 before the window, without its checkpoint or beyond the table, and
// when its summary shows instructions or records; with the values shown, 0
// only for an interval with a node pool (no line nodes) and no events; with
// the line shown, whether it has events; else whether its checkpoint has a
// task switch or a group change.
int CTS_IntervalNeedsView(std::int32_t interval);
// Every interval loses its pool flags, state and search stamp; restart also
// marks the store stale.
void CTS_ClearViewMarks(bool restart);
// Saves the CTS results-valid flag and the CTS position as the foreground
// position.
void CTS_MarkViewsCurrent();
// Reads the record of the position into the next free slot of the list
// fill's record buffer; the slot, or the cursor's slot (not filled) when the
// buffer is full.
TraceRecord* CTS_BufferRecord(TraceObject* object, std::int64_t position);

// ---- Tree marks -------------------------------------------------------------------------------
// Two cells each: the open mark "-" and the window system's quote character,
// the closed mark "+" and "'", both a clickable field (tag 4) in attribute
// 0x56; no mark is two blanks in attribute 0x7E.
inline constexpr std::uint32_t kCtsMarkCell = 0x04005600;
inline constexpr std::uint32_t kCtsNoMarkCell = 0x00007E00;
void CTS_PrintOpenMark();
void CTS_PrintClosedMark();
void CTS_PrintNoMark();

// ---- Rebuild and display positions ------------------------------------------------------------
// Forgets which trace snapshot the view store and both analyses were built
// for, so that the next use rebuilds them.
void CTS_ForceRebuild();
// Stores the replay state (the three search positions of the flow
// reconstruction and the last processed time) into the analysis as the
// state its current context has reached.
void CTS_SaveDisplayPositions();
