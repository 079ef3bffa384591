// Context tracking (CTS): the reconstruction of memory and registers along
// the trace.
//
// The state-ownership flag; the engine itself is in trace/cts/ (the cache
// chart reads the samples of its analysis, trace/cts/ctscachestat.h).
#pragma once

#include <cstdint>
#include <string>

#include "core/host/address.h"

struct CtsState {
  // Set while context tracking has taken over target access (the state shown
  // comes from the trace).
  bool active = false;
};
CtsState& CTS_State();

// The context-tracking mode flag.
bool CTS_Active();
// Non-zero while the CTS engine owns run control (memory writes are then
// refused and reads are offered to CTS_ServeMemoryRead of
// trace/cts/ctsmemsvc.h first); the same flag.
bool CtsRunControl();

// ---- The trace windows' requests ---------------------------------------------------------------
struct TraceObject;
struct TraceWindowState;

// Brings the analysis of the object up to date for a view around a
// position (none: kTracePositionNone of the list windows) in a time slice
// of 100 ms, and sets up the result store of the CTS lists
// (trace/cts/ctsstore.h): 0 while working (ask again), 1 results ready (the
// nesting analysis must be continued or redone), 2 ready while the
// background processing still covers the rest of the trace, 3 the results
// were already current.  Reduced non-zero asks for a reduced analysis.
int CTS_UpdateForView(TraceObject* object, std::int64_t position, std::int32_t reduced);
// The line source of the CTS lists (trace/cts/ctslines.h): fills the
// window's line table with the lines of the result store around a
// position, recordsBefore rows before it and recordsAfter from it; -1 when
// the fill ran out of time (ask again).
int CTS_BuildListLines(TraceWindowState& state, std::int64_t position, std::int32_t recordsBefore,
                       std::int32_t recordsAfter);
// Progress of the running context tracking, 0..200: the progress value of
// the current analysis, 0 without one (trace/cts/ctsstatewin.cpp).
int CTS_GetProgress();
// The resets the trace windows request after a change: the view table
// (flag 1 also asks for a full recomputation), and the whole tracked state.
// Minimal for now: there is nothing to reset.
void CTS_ResetView(int flag);
void CTS_ResetContext();

// ---- The nesting rows of the trace lists ---------------------------------------------------------
struct TraceNestingContext;
struct TraceNestingBlock;

// Changes what a nesting row of a list shows: field 0..3 of the row at the
// position, mode 1..8 (the rows of the nesting menus), or -1 and 0 (toggle
// the field, from a double click or a click on it).  The view choice of the
// window is the output.  Minimal for now: the request is noted (for the
// view of the context tracking to apply); the choice is left as it is.
void CTS_SetNestingView(TraceObject* object, TraceNestingContext& context, std::int64_t position, int field, int mode,
                        std::int32_t* viewChoice);
// The More (less false) and Less steps of the nesting lists.  Minimal for
// now: noted like CTS_SetNestingView, the choice left as it is.
void CTS_MoreLess(TraceObject* object, TraceNestingContext& context, std::int32_t* viewChoice, bool less);
// The start (buttons 0 and 2) or end (1 and 3) of the function block of the
// entry or exit at the position: 1 with the position and the block there,
// 0 when the position holds no block or the block has no such end.
int CTS_FindBlockEnd(TraceObject* object, const TraceNestingContext& context, std::int64_t position, int button,
                     std::int64_t* found, const TraceNestingBlock** block);
// The span of the function call whose entry or exit starts at the
// position: from the entry to its exit; without a partner from the entry to
// the end of the trace, or from the start of the trace to the exit.  0 when
// the position holds no entry or exit (or a block that is both), or when the
// nesting analysis ran out of memory.
int CTS_GetRecordSpan(TraceObject* object, const TraceNestingContext& context, std::int64_t position,
                      std::int64_t* begin, std::int64_t* end);
// The last five cache figures of a node (figure bytes 12 to 16, a to e) in a
// trace list line, 13 cells before the column: "a b/e-c-d/c/d".  Appended to
// out.
void CTS_PrintCacheColumn(std::string& out, const std::uint8_t* figures);

// The last nesting-view request (kind: 0 none, 1 a row's view, 2 More/Less).
struct CtsNestingRequest {
  int kind = 0;
  std::int64_t position = 0;
  int field = -1;
  int mode = 0;
  bool less = false;
};
const CtsNestingRequest& CTS_LastNestingRequest();
