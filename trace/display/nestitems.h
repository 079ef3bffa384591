// The items of the function nesting in trace lists: the call-tree column
// with the function names (FUNC, FUNCVar), the partner record of an entry
// or exit (FUNCR), the durations of functions (ti.FUNC, ti.FUNCEX,
// ti.FUNCIN) and the times since or until the statistic marks A to D
// (ti.MARKAB ... ti.MARKDF), with the conditions by which Find and FindAll
// search them.
//
// The items read the nesting analysis of a window: of the window being
// drawn (or made current) when it holds one, else of the window of the
// analyses, which a search makes the current one.
#pragma once

struct TraceWindowState;

// The window state whose nesting the items read; null when no window holds
// a nesting analysis.
const TraceWindowState* TRACE_NestingItemState();

// Hangs the display, condition and parse callbacks of the nesting items on
// the item tables (once at start-up).
void TRACE_InstallNestingItems();
